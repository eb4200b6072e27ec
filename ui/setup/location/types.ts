/** A Turkish city (il). `Id` is its rank in Turkish alphabetical order. */
export interface CityRecord {
  Id: number
  City: string
}

/** A district of a city (ilçe), linked to its city by `CityId`. */
export interface ProvinceRecord {
  Id: number
  CityId: number
  Province: string
}

/** A neighbourhood or village (mahalle, köy), linked to its ilçe by `ProvinceId`. */
export interface DistrictRecord {
  Id: number
  ProvinceId: number
  District: string
}
