// How the player view shows a lyric: translation lines, the display modes and the active line.
import type { LyricLine } from "../library/lrc";

export type LyricDisplayMode = "original" | "translated" | "bilingual";

export const TRANSLATION_MARK = "[译文]";

export function isTranslationLine(line: LyricLine): boolean {
  return line.text.startsWith(TRANSLATION_MARK);
}

/** Whether the lyric has lines and all of them are at 0 s. */
export function isUnsynced(lines: readonly LyricLine[]): boolean {
  return lines.length > 0 && lines.every((l) => l.time === 0);
}

/** Whether a line is shown in the display mode. */
export function shownInMode(line: LyricLine, mode: LyricDisplayMode): boolean {
  if (mode === "bilingual") return true;
  return isTranslationLine(line) === (mode === "translated");
}

/** The shown text: without a leading translation mark, trimmed, "·" when nothing is left. */
export function lineText(line: LyricLine): string {
  const text = (isTranslationLine(line) ? line.text.slice(TRANSLATION_MARK.length) : line.text).trim();
  return text === "" ? "·" : text;
}

/** Index of the last line at or before `time` (0 while the first line is later); -1 without lines. */
export function activeLineIndex(lines: readonly LyricLine[], time: number): number {
  if (lines.length === 0) return -1;
  let lo = 0;
  let hi = lines.length - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (lines[mid].time <= time) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** The index to scroll to: the active line, or the first shown line with its time when it is hidden. */
export function followedLineIndex(lines: readonly LyricLine[], active: number, mode: LyricDisplayMode): number {
  if (active < 0) return -1;
  if (shownInMode(lines[active], mode)) return active;
  const time = lines[active].time;
  return lines.findIndex((l) => l.time === time && shownInMode(l, mode));
}
