// Texts of the track information panel: dates, how long ago, the file's format.
export { formatFileSize } from "../library/trackFormat";

/** Local zh-CN date and time with two-digit month, day, hour and minute; "从未播放" without a value. */
export function formatDateTime(ms: number | null | undefined): string {
  if (!ms) return "从未播放";
  return new Date(ms).toLocaleString("zh-CN", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  });
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago, every count rounded down; months and years are at least 1 once reached. */
export function formatRelativeTime(ms: number, now: number = Date.now()): string {
  const diff = now - ms;
  if (diff < MINUTE) return "刚刚";
  if (diff < HOUR) return `${Math.floor(diff / MINUTE)}分钟前`;
  if (diff < DAY) return `${Math.floor(diff / HOUR)}小时前`;
  const days = Math.floor(diff / DAY);
  if (days === 1) return "昨天";
  if (days < 7) return `${days}天前`;
  if (days < 28) return `${Math.floor(days / 7)}周前`;
  if (days < 360) return `${Math.max(1, Math.floor(days / 30))}个月前`;
  return `${Math.max(1, Math.floor(days / 365))}年前`;
}

/** The text after the last "." of the file name, upper-cased; empty without one. */
export function fileFormatLabel(name: string | undefined): string {
  const i = (name ?? "").lastIndexOf(".");
  return i < 0 ? "" : (name ?? "").slice(i + 1).toUpperCase();
}
