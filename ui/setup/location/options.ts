/**
 * The three select lists of the institution form, each level filtered by the
 * choice above it, and the lookup that turns stored names back into choices.
 * Names repeat across parents ("MERKEZ" is an ilçe of many cities), so a name
 * is only ever looked up within its parent.
 */
import { cities, districts, provinces, type CityRecord, type DistrictRecord, type ProvinceRecord } from './index'

const turkish = new Intl.Collator('tr')

function sortedBy<T>(records: readonly T[], name: (record: T) => string): T[] {
  return [...records].sort((a, b) => turkish.compare(name(a), name(b)))
}

export function cityOptions(): CityRecord[] {
  return sortedBy(cities, (city) => city.City)
}

export function provinceOptions(cityId: number | null): ProvinceRecord[] {
  if (cityId === null) return []
  return sortedBy(
    provinces.filter((province) => province.CityId === cityId),
    (province) => province.Province,
  )
}

export function districtOptions(provinceId: number | null): DistrictRecord[] {
  if (provinceId === null) return []
  return sortedBy(
    districts.filter((district) => district.ProvinceId === provinceId),
    (district) => district.District,
  )
}

export interface LocationChoice {
  cityId: number | null
  provinceId: number | null
  districtId: number | null
}

/**
 * The choices for stored names, matched exactly and level by level: a name
 * that is not found leaves its level and the levels below it unchosen.
 */
export function findLocation(city: string, province: string, district: string): LocationChoice {
  const choice: LocationChoice = { cityId: null, provinceId: null, districtId: null }
  const foundCity = cities.find((record) => record.City === city)
  if (!foundCity) return choice
  choice.cityId = foundCity.Id
  const foundProvince = provinces.find((record) => record.CityId === foundCity.Id && record.Province === province)
  if (!foundProvince) return choice
  choice.provinceId = foundProvince.Id
  const foundDistrict = districts.find((record) => record.ProvinceId === foundProvince.Id && record.District === district)
  if (foundDistrict) choice.districtId = foundDistrict.Id
  return choice
}

export function cityById(id: number | null): CityRecord | undefined {
  return id === null ? undefined : cities.find((city) => city.Id === id)
}

export function provinceById(id: number | null): ProvinceRecord | undefined {
  return id === null ? undefined : provinces.find((province) => province.Id === id)
}

export function districtById(id: number | null): DistrictRecord | undefined {
  return id === null ? undefined : districts.find((district) => district.Id === id)
}
