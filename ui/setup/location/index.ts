/**
 * Turkey's cities, their districts (ilçe) and the neighbourhoods and villages
 * of each district, compiled into the application. The two long lists ship
 * as JSON text and are parsed once, when this module loads: a JSON parse is
 * far quicker to start than the same data as script literals.
 */
import provincesJson from './provinces.json?raw'
import districtsJson from './districts.json?raw'
import type { DistrictRecord, ProvinceRecord } from './types'

export type { CityRecord, DistrictRecord, ProvinceRecord } from './types'
export { cities } from './cities'

export const provinces: readonly ProvinceRecord[] = JSON.parse(provincesJson)
export const districts: readonly DistrictRecord[] = JSON.parse(districtsJson)
