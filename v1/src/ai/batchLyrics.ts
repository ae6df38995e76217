// The lyric side files of the tracks of an AI batch run, read from the local media server.
import { mediaFileUrl } from "../foundation/media";
import type { TrackV2 } from "../foundation/records";
import { decodeLyricBytes, lyricSidePath } from "../library/lrc";
import { mapLimited } from "./limited";

/** Each request is given up after this long. */
export const LYRIC_TIMEOUT_MS = 3000;
/**
 * Requests in flight at once. The media server answers one request after the other, so sending
 * every file at once made the later ones wait past their time limit.
 */
export const ONLINE_LOOKUPS_IN_FLIGHT = 6;

export type LyricFetch = (url: string, signal: AbortSignal) => Promise<Pick<Response, "ok" | "arrayBuffer">>;

const defaultFetch: LyricFetch = (url, signal) => fetch(url, { signal });

async function readOne(track: TrackV2, baseUrl: string, fetchFn: LyricFetch, timeoutMs: number) {
  const label = track.title || track.name;
  const abort = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    abort.abort();
  }, timeoutMs);
  try {
    const reply = await fetchFn(mediaFileUrl(baseUrl, lyricSidePath(track.absPath)), abort.signal);
    if (!reply.ok) return null;
    return decodeLyricBytes(await reply.arrayBuffer());
  } catch {
    console.warn(timedOut ? `⚠ 歌词加载超时: ${label}` : `⚠ 歌词加载失败: ${label}`);
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** Track id -> lyric text for the tracks with an `absPath` whose side file could be read. */
export async function loadBatchLyrics(
  tracks: readonly TrackV2[],
  baseUrl: string,
  fetchFn: LyricFetch = defaultFetch,
  timeoutMs = LYRIC_TIMEOUT_MS,
): Promise<Record<string, string>> {
  const withPath = tracks.filter((t) => t.absPath);
  const texts = await mapLimited(withPath, ONLINE_LOOKUPS_IN_FLIGHT, (t) => readOne(t, baseUrl, fetchFn, timeoutMs));
  const out: Record<string, string> = {};
  withPath.forEach((t, i) => {
    const text = texts[i];
    if (text !== null) out[t.id] = text;
  });
  return out;
}
