// Lyric texts of the whole library for the lyric search, read from the media server.
import { mediaFileUrl } from "../foundation/media";
import type { TrackV2 } from "../foundation/records";
import { decodeLyricBytes, lyricSidePath } from "./lrc";

export const LYRIC_BATCH_SIZE = 10;

type Fetch = (url: string) => Promise<Pick<Response, "ok" | "arrayBuffer">>;

async function fetchLyric(track: TrackV2, baseUrl: string, fetchFn: Fetch): Promise<string | null> {
  try {
    const reply = await fetchFn(mediaFileUrl(baseUrl, lyricSidePath(track.absPath)));
    if (!reply.ok) return null;
    return decodeLyricBytes(await reply.arrayBuffer());
  } catch {
    return null;
  }
}

/**
 * Reads the side lyric file of every track that has an `absPath`, ten requests at a time; tracks
 * whose file is missing or unreadable are left out. Resolves with track id -> lyric text.
 */
export async function loadTrackLyrics(
  tracks: readonly TrackV2[],
  baseUrl: string,
  fetchFn: Fetch = (url) => fetch(url),
): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  const withPath = tracks.filter((t) => t.absPath);
  for (let i = 0; i < withPath.length; i += LYRIC_BATCH_SIZE) {
    const batch = withPath.slice(i, i + LYRIC_BATCH_SIZE);
    const texts = await Promise.all(batch.map((t) => fetchLyric(t, baseUrl, fetchFn)));
    batch.forEach((t, j) => {
      const text = texts[j];
      if (text !== null) out[t.id] = text;
    });
  }
  return out;
}
