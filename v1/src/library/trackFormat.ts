// Display texts of a track row.

const UNITS = ["B", "KB", "MB", "GB"] as const;

/** "1023 B", "1.5 KB", "3.4 MB": divided by 1024 while at least 1024, up to GB. */
export function formatFileSize(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return (unit === 0 ? String(value) : value.toFixed(1)) + " " + UNITS[unit];
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local "YYYY-MM-DD HH:MM"; empty for a missing value. */
export function formatModifiedTime(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return "";
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

const DAY = 86_400_000;
const HOUR = 3_600_000;
const MINUTE = 60_000;

/** How long ago a track was last played; empty for a missing value. */
export function formatLastPlayed(ms: number | null | undefined, now: number = Date.now()): string {
  if (ms === null || ms === undefined) return "";
  const diff = now - ms;
  const days = Math.floor(diff / DAY);
  if (days <= 0) {
    if (diff < HOUR) {
      const minutes = Math.floor(diff / MINUTE);
      return minutes <= 1 ? "刚刚" : `${minutes}分钟前`;
    }
    return `${Math.floor(diff / HOUR)}小时前`;
  }
  if (days === 1) return "昨天";
  if (days < 7) return `${days}天前`;
  if (days < 30) return `${Math.floor(days / 7)}周前`;
  const d = new Date(ms);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

/** The file name without its last extension; dot-files and names without "." stay whole. */
export function fileStem(name: string): string {
  const i = name.lastIndexOf(".");
  return i <= 0 ? name : name.slice(0, i);
}
