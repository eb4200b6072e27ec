import { describe, expect, it } from 'vitest'
import { cities, districts, provinces } from './index'
import { cityOptions, districtOptions, findLocation, provinceOptions } from './options'

const cityId = (name: string) => cities.find((city) => city.City === name)!.Id
const isTurkishUpperCase = (name: string) => name === name.toLocaleUpperCase('tr-TR')

describe('location data set', () => {
  it('lists the 81 cities in plate-code order, numbered by their Turkish alphabetical rank', () => {
    expect(cities).toHaveLength(81)
    expect(cities[0]!.City).toBe('ADANA')
    expect(cities[33]!.City).toBe('İSTANBUL')
    expect(cities[80]!.City).toBe('DÜZCE')
    expect(cities[67]).toEqual({ Id: 5, City: 'AKSARAY' })
    expect(cities[4]).toEqual({ Id: 6, City: 'AMASYA' })
    expect(new Set(cities.map((city) => city.Id))).toEqual(new Set(Array.from({ length: 81 }, (_, i) => i + 1)))
  })

  it('links every province to a city and every district to a province, with ids unique in their list', () => {
    const cityIds = new Set(cities.map((city) => city.Id))
    const provinceIds = new Set(provinces.map((province) => province.Id))
    expect(provinceIds.size).toBe(provinces.length)
    expect(new Set(districts.map((district) => district.Id)).size).toBe(districts.length)
    expect(provinces.every((province) => cityIds.has(province.CityId))).toBe(true)
    expect(districts.every((district) => provinceIds.has(district.ProvinceId))).toBe(true)
    // Every city offers provinces and every province offers districts.
    expect(new Set(provinces.map((province) => province.CityId)).size).toBe(81)
    expect(new Set(districts.map((district) => district.ProvinceId)).size).toBe(provinces.length)
  })

  it('writes every name in Turkish upper case, unique within its parent', () => {
    expect(cities.every((city) => isTurkishUpperCase(city.City))).toBe(true)
    expect(provinces.every((province) => isTurkishUpperCase(province.Province))).toBe(true)
    expect(districts.every((district) => isTurkishUpperCase(district.District))).toBe(true)
    const keys = (pairs: [number, string][]) => new Set(pairs.map(([parent, name]) => `${parent}/${name}`)).size
    expect(keys(provinces.map((p) => [p.CityId, p.Province]))).toBe(provinces.length)
    expect(keys(districts.map((d) => [d.ProvinceId, d.District]))).toBe(districts.length)
    // Names repeat across parents: many cities have a central district.
    expect(provinces.filter((province) => province.Province === 'MERKEZ').length).toBeGreaterThan(1)
  })
})

describe('location options', () => {
  it('offers the cities in Turkish alphabetical order', () => {
    const names = cityOptions().map((city) => city.City)
    expect(names).toHaveLength(81)
    expect(names.slice(0, 5)).toEqual(['ADANA', 'ADIYAMAN', 'AFYONKARAHİSAR', 'AĞRI', 'AKSARAY'])
    // Ç after C, I (dotless) before İ, Ş after S, Ü after U.
    const bursa = names.indexOf('BURSA')
    expect(names.slice(bursa, bursa + 5)).toEqual(['BURSA', 'ÇANAKKALE', 'ÇANKIRI', 'ÇORUM', 'DENİZLİ'])
    expect(names.indexOf('IĞDIR')).toBeLessThan(names.indexOf('İSTANBUL'))
    expect(names.indexOf('SİVAS')).toBeLessThan(names.indexOf('ŞANLIURFA'))
    expect(names.at(-1)).toBe('ZONGULDAK')
    expect(cityOptions().map((city) => city.Id)).toEqual(Array.from({ length: 81 }, (_, i) => i + 1))
  })

  it('offers only the chosen city’s provinces, sorted, and no district before a province is chosen', () => {
    const istanbul = cityId('İSTANBUL')
    const offered = provinceOptions(istanbul)
    expect(offered.length).toBeGreaterThan(30)
    expect(offered.every((province) => province.CityId === istanbul)).toBe(true)
    expect(offered.map((p) => p.Province)).toEqual(expect.arrayContaining(['KADIKÖY', 'ÜSKÜDAR', 'ŞİŞLİ']))
    const names = offered.map((p) => p.Province)
    expect(names).toEqual([...names].sort(new Intl.Collator('tr').compare))
    expect(provinceOptions(null)).toEqual([])
    expect(districtOptions(null)).toEqual([])

    const kadikoy = offered.find((p) => p.Province === 'KADIKÖY')!
    const neighbourhoods = districtOptions(kadikoy.Id)
    expect(neighbourhoods.every((district) => district.ProvinceId === kadikoy.Id)).toBe(true)
    expect(neighbourhoods.map((d) => d.District)).toContain('CAFERAĞA MAH')
  })

  it('finds stored names level by level within their parent', () => {
    // Afyonkarahisar and Amasya both have a MERKEZ; the stored city decides.
    const amasya = cityId('AMASYA')
    const amasyaMerkez = provinces.find((p) => p.CityId === amasya && p.Province === 'MERKEZ')!
    const district = districts.find((d) => d.ProvinceId === amasyaMerkez.Id)!
    expect(findLocation('AMASYA', 'MERKEZ', district.District)).toEqual({
      cityId: amasya,
      provinceId: amasyaMerkez.Id,
      districtId: district.Id,
    })
    // A district of the same name in another province is not taken.
    expect(findLocation('AMASYA', 'MERKEZ', 'NO SUCH MAH')).toEqual({
      cityId: amasya,
      provinceId: amasyaMerkez.Id,
      districtId: null,
    })
    expect(findLocation('AMASYA', 'KADIKÖY', district.District)).toEqual({ cityId: amasya, provinceId: null, districtId: null })
    // Names must match exactly: the title-case spelling is another name.
    expect(findLocation('Amasya', 'MERKEZ', district.District)).toEqual({ cityId: null, provinceId: null, districtId: null })
  })
})
