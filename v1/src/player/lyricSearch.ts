// Ranking online lyric candidates against what the user typed, and turning one into a lyric the
// player's preview can show and adopt.
import type { LyricCandidate } from "../foundation/records";
import { parseLrc, type LyricLine } from "../library/lrc";

export const LYRIC_SERVICE_NAME = "在线歌词库";
/** How far a candidate's duration may be from the track's, in seconds. */
export const DURATION_TOLERANCE = 10;
export const MAX_PICKS = 5;

/** A lyric shown in the player's lyric preview. */
export interface PreviewLyric {
  id: string;
  lines: LyricLine[];
  /** The text adopting it writes. */
  rawText: string;
  source: string;
  trackName: string;
  artistName: string;
  albumName: string;
  duration: number;
  hasSynced: boolean;
}

export function scoreLyricCandidate(c: LyricCandidate, title: string, artist?: string): number {
  const name = c.name.toLowerCase();
  const t = title.toLowerCase();
  let score = name === t ? 100 : name.includes(t) ? 50 : t.includes(name) ? 30 : 0;
  if (artist) {
    const a = artist.toLowerCase();
    const ca = c.artistName.toLowerCase();
    score += ca === a ? 50 : ca.includes(a) ? 25 : a.includes(ca) ? 15 : 0;
  }
  if (c.syncedLyrics) score += 20;
  else if (c.plainLyrics) score += 10;
  return score;
}

/**
 * Candidates within the tolerance of `duration` (all when there is none), highest score first;
 * equal scores keep the command's order.
 */
export function rankLyricCandidates(
  candidates: readonly LyricCandidate[],
  title: string,
  artist: string | undefined,
  duration: number | undefined,
): LyricCandidate[] {
  const near =
    duration === undefined
      ? [...candidates]
      : candidates.filter((c) => Math.abs(c.duration - duration) <= DURATION_TOLERANCE);
  return near
    .map((c, i) => ({ c, i, s: scoreLyricCandidate(c, title, artist) }))
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.c);
}

export function toLyricPreview(c: LyricCandidate): PreviewLyric {
  const raw = c.syncedLyrics || c.plainLyrics || "";
  const parsed = parseLrc(raw);
  const lines =
    parsed.lines.length > 0
      ? parsed.lines.map((l) => ({ time: Math.max(0, l.time + parsed.offsetSeconds), text: l.text }))
      : raw
          .replace(/\r\n?/g, "\n")
          .split("\n")
          .map((l) => l.trim())
          .filter((l) => l !== "")
          .map((text) => ({ time: 0, text }));
  return {
    id: `lrclib-${c.id}`,
    lines,
    rawText: raw,
    source: `${c.artistName} - ${c.name} (${LYRIC_SERVICE_NAME})`,
    trackName: c.name,
    artistName: c.artistName,
    albumName: c.albumName,
    duration: c.duration,
    hasSynced: !!c.syncedLyrics,
  };
}
