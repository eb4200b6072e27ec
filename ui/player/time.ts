function twoDigits(value: number): string {
  return String(value).padStart(2, '0')
}

/**
 * Seconds as "mm:ss". There is no hour field: an hour shows as 60:00, which
 * suits bells and music tracks that never run that long.
 */
export function formatMinutesSeconds(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds))
  return `${twoDigits(Math.floor(whole / 60))}:${twoDigits(whole % 60)}`
}
