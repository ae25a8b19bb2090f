const UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

/** A byte count as display text: "0 B", "1023 B", "1.5 KB", "4.77 MB". */
export function formatBytes(bytes: number): string {
  const value = Number(bytes)
  if (value === 0 || Number.isNaN(value)) return '0 B'
  // The unit is chosen before rounding, so 1048575 stays "1024 KB".
  const index = Math.floor(Math.log(value) / Math.log(1024))
  const unit = UNITS[index] ?? ''
  // toFixed rounds the exact binary value to the nearest, ties to the larger; Number() then
  // drops trailing zeros and a trailing point.
  const rounded = Number((value / Math.pow(1024, index)).toFixed(2))
  return `${String(rounded)} ${unit}`
}
