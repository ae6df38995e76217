// The text a lyric translation sends, and the bilingual lyric saved from its answer.
import type { LyricLine } from "../library/lrc";
import { isTranslationLine, TRANSLATION_MARK } from "./lyricView";

const two = (n: number) => String(n).padStart(2, "0");

/** "[mm:ss.xx]" of a time rounded to the nearest hundredth (at least two digits of minutes). */
export function hundredthsStamp(seconds: number): string {
  const hundredths = Math.round(seconds * 100);
  const minutes = Math.floor(hundredths / 6000);
  const secs = Math.floor((hundredths % 6000) / 100);
  return `[${two(minutes)}:${two(secs)}.${two(hundredths % 100)}]`;
}

/** The lines that are not translations, each as "[mm:ss.xx]text", joined with LF. */
export function translationSource(lines: readonly LyricLine[]): string {
  return lines
    .filter((l) => !isTranslationLine(l))
    .map((l) => hundredthsStamp(l.time) + l.text)
    .join("\n");
}

const STAMPED = /^\[(\d+:\d+\.\d+)\](.*)$/;

/** The stamped lines of a text with a non-blank rest, each keyed by (stamp, occurrence). */
function stampedLines(text: string): { key: string; stamp: string; text: string }[] {
  const seen = new Map<string, number>();
  const out: { key: string; stamp: string; text: string }[] = [];
  for (const line of text.split("\n")) {
    const m = STAMPED.exec(line.replace(/\r$/, ""));
    if (!m) continue;
    const rest = m[2].trim();
    if (rest === "") continue;
    const n = seen.get(m[1]) ?? 0;
    seen.set(m[1], n + 1);
    out.push({ key: `${m[1]}#${n}`, stamp: m[1], text: rest });
  }
  return out;
}

/**
 * Each stamped line of `first`, followed by the translation line with the same stamp and the same
 * occurrence of that stamp (marked "[译文]"). Pairing by occurrence keeps every line of a lyric
 * whose lines share one stamp (an unsynced lyric sends them all at 00:00.00).
 */
export function mergeBilingualLyric(first: string, translation: string): string {
  const translated = new Map(stampedLines(translation).map((l) => [l.key, l.text]));
  const out: string[] = [];
  for (const line of stampedLines(first)) {
    out.push(`[${line.stamp}]${line.text}`);
    const t = translated.get(line.key);
    if (t !== undefined) {
      const text = t.startsWith(TRANSLATION_MARK) ? t.slice(TRANSLATION_MARK.length) : t;
      out.push(`[${line.stamp}]${TRANSLATION_MARK}${text}`);
    }
  }
  return out.join("\n");
}
