// Search text normalisation and matching: Traditional characters fold to Simplified, letter case
// and blanks at the ends do not matter.
import type { TrackV2 } from "../foundation/records";
import { SIMPLIFIED, TRADITIONAL } from "./chineseTable";

/** The fixed (Simplified, Traditional) pairs. */
export const simplifiedTraditionalPairs: readonly (readonly [string, string])[] = Array.from(
  SIMPLIFIED,
  (s, i) => [s, TRADITIONAL[i]] as const,
);

/** Traditional character -> Simplified character, built once from the pairs. */
export const traditionalToSimplified: ReadonlyMap<string, string> = new Map(
  simplifiedTraditionalPairs.map(([s, t]) => [t, s]),
);

// The same map as a code-unit table for the hot path: 0 means "unchanged".
const FOLD = new Uint16Array(65536);
for (const [t, s] of traditionalToSimplified) {
  if (t !== s) FOLD[t.charCodeAt(0)] = s.charCodeAt(0);
}

/** Replaces every Traditional code unit of the table by its Simplified form. */
export function foldTraditional(text: string): string {
  let i = 0;
  const n = text.length;
  while (i < n && FOLD[text.charCodeAt(i)] === 0) i++;
  if (i === n) return text;
  const codes = new Array<number>(n);
  for (let j = 0; j < n; j++) {
    const c = text.charCodeAt(j);
    codes[j] = FOLD[c] || c;
  }
  let out = "";
  for (let j = 0; j < n; j += 8192) out += String.fromCharCode(...codes.slice(j, j + 8192));
  return out;
}

/** Folds Traditional to Simplified, trims the ends and lower-cases (locale-independent). */
export function normalizeSearchText(text: string): string {
  return foldTraditional(text).trim().toLowerCase();
}

/** Folded and lower-cased but not trimmed: for texts that are searched, not searched for. */
export function foldForSearch(text: string): string {
  return foldTraditional(text).toLowerCase();
}

import type { SearchType } from "./listTypes";
export type { SearchType };
export const SEARCH_TYPES: readonly SearchType[] = ["all", "fileName", "title", "artist", "album", "story", "lyric"];

/** Texts by key, as a Map or as a plain record. */
export type TextMap = ReadonlyMap<string, string> | Readonly<Record<string, string>>;
/** Lyric texts by track id. */
export type TrackLyrics = TextMap;
/** Stories by track key. */
export type TrackStories = TextMap;

/** The text under `key`, or undefined. */
export function lookupText(map: TextMap | undefined, key: string): string | undefined {
  if (!map) return undefined;
  if (map instanceof Map) return map.get(key);
  return Object.prototype.hasOwnProperty.call(map, key) ? (map as Record<string, string>)[key] : undefined;
}

function storyKey(track: TrackV2): string {
  return track.acoustId || track.id;
}

/** The raw text that a search type compares for one track; null for an unknown type. */
export function searchFieldText(
  track: TrackV2,
  searchType: string,
  trackStories: TrackStories | undefined,
  trackLyrics: TrackLyrics | undefined,
): string | null {
  const story = lookupText(trackStories, storyKey(track)) ?? "";
  const lyric = lookupText(trackLyrics, track.id) ?? "";
  switch (searchType) {
    case "all":
      return [track.title ?? "", track.artist ?? "", track.album ?? "", track.name ?? "", story, lyric].join(" ");
    case "fileName":
      return track.name ?? "";
    case "title":
      return track.title ?? "";
    case "artist":
      return track.artist ?? "";
    case "album":
      return track.album ?? "";
    case "story":
      return story;
    case "lyric":
      return lyric;
    default:
      return null;
  }
}

/** Whether one track matches `query` under `searchType`. */
export function matchesSearch(
  track: TrackV2,
  searchType: string,
  query: string,
  trackStories?: TrackStories,
  trackLyrics?: TrackLyrics,
): boolean {
  if (!query) return true;
  const q = normalizeSearchText(query);
  const field = searchFieldText(track, searchType, trackStories, trackLyrics);
  if (field === null) return true;
  return normalizeSearchText(field).includes(q);
}

/** "[mm:ss]" or "[mm:ss.xx]" / "[mm:ss.xxx]": the stamps that lyric-line matching ignores. */
const LINE_STAMP = /\[\d{2}:\d{2}(?:\.\d{2,3})?\]/g;

/** Removes the two-digit lyric time stamps of a line. */
export function stripLineStamps(line: string): string {
  return line.replace(LINE_STAMP, "");
}

/** The trimmed, non-empty lines of `lyric` whose words (stamps removed) contain `query`. */
export function matchingLyricLines(lyric: string, query: string): string[] {
  if (!lyric || !query) return [];
  const q = normalizeSearchText(query);
  const out: string[] = [];
  for (const raw of lyric.split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    if (normalizeSearchText(stripLineStamps(line)).includes(q)) out.push(line);
  }
  return out;
}

/** Whether the field `field` is highlighted under `searchType` for `query`. */
export function shouldHighlight(field: string, searchType: string, query: string): boolean {
  return query !== "" && (searchType === "all" || searchType === field);
}

export interface HighlightPart {
  text: string;
  match: boolean;
}

/**
 * Splits `text` into plain and matching parts for `keyword`. The match positions are found on a
 * normalised copy that remembers, for each of its code units, the span of `text` it came from, so
 * the marks land on the right characters even where trimming or lower-casing changes lengths.
 * Matches do not overlap; no match gives the whole text as one plain part.
 */
export function highlightParts(text: string, keyword: string): HighlightPart[] {
  if (!text || !keyword) return [{ text, match: false }];
  const k = normalizeSearchText(keyword);
  if (!k) return [{ text, match: false }];

  // Normalised text t, with starts[i] / ends[i] the span in `text` of t's code unit i.
  const folded = foldTraditional(text);
  const lead = folded.length - folded.trimStart().length;
  const tail = folded.trimEnd().length;
  let t = "";
  const starts: number[] = [];
  const ends: number[] = [];
  for (let i = lead; i < tail;) {
    const cp = folded.codePointAt(i)!;
    const width = cp > 0xffff ? 2 : 1;
    const lower = String.fromCodePoint(cp).toLowerCase();
    for (let j = 0; j < lower.length; j++) {
      starts.push(i);
      ends.push(i + width);
    }
    t += lower;
    i += width;
  }

  const parts: HighlightPart[] = [];
  let plainFrom = 0;
  let p = 0;
  while (p <= t.length - k.length) {
    if (t.startsWith(k, p)) {
      const from = starts[p];
      const to = ends[p + k.length - 1];
      // A match that starts inside the previous match's source character is skipped.
      if (from >= plainFrom) {
        if (from > plainFrom) parts.push({ text: text.slice(plainFrom, from), match: false });
        parts.push({ text: text.slice(from, to), match: true });
        plainFrom = to;
      }
      p += k.length;
    } else {
      p++;
    }
  }
  if (parts.length === 0) return [{ text, match: false }];
  if (plainFrom < text.length) parts.push({ text: text.slice(plainFrom), match: false });
  return parts;
}
