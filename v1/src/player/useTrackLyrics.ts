// The current track's lyrics, read from its side file over the media server (never through the
// `music` scheme). A reply for a track or address that is no longer current is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { mediaFileUrl } from "../foundation/media";
import { decodeLyricBytes, lyricLinesFromText, lyricSidePath, type LyricLine } from "../library/lrc";

export type LyricsStatus = "loading" | "ready" | "missing" | "error";

export interface TrackLyricsState {
  lyricsStatus: LyricsStatus;
  lyrics: LyricLine[];
  /** Shows these lines at once (status "ready") until the next load. */
  setLyricsDirectly: (lines: LyricLine[]) => void;
}

export function useTrackLyrics(
  track: { id: string; absPath: string } | null,
  mediaBaseUrl: string,
  fetcher: typeof fetch = fetch,
): TrackLyricsState {
  const [lyricsStatus, setStatus] = useState<LyricsStatus>("missing");
  const [lyrics, setLyrics] = useState<LyricLine[]>([]);
  const loadedId = useRef<string | null>(null);
  const id = track?.id ?? null;
  const absPath = track?.absPath ?? "";

  useEffect(() => {
    if (id === null || !absPath || !mediaBaseUrl) {
      setStatus("missing");
      setLyrics([]);
      loadedId.current = null;
      return;
    }
    if (loadedId.current !== id) setLyrics([]);
    loadedId.current = id;
    setStatus("loading");
    let live = true;
    fetcher(mediaFileUrl(mediaBaseUrl, lyricSidePath(absPath)))
      .then(async (res) => {
        if (res.status === 404) return { status: "missing" as const, lines: [] };
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const lines = lyricLinesFromText(decodeLyricBytes(await res.arrayBuffer()));
        return { status: lines.length > 0 ? ("ready" as const) : ("missing" as const), lines };
      })
      .then(
        (r) => {
          if (!live) return;
          setStatus(r.status);
          setLyrics(r.lines);
        },
        (e: unknown) => {
          if (!live) return;
          console.error("歌词加载失败:", e);
          setStatus("error");
          setLyrics([]);
        },
      );
    return () => {
      live = false;
    };
    // The path goes with the id: a file at another path is another id.
  }, [id, mediaBaseUrl]);

  const setLyricsDirectly = useCallback((lines: LyricLine[]) => {
    setStatus("ready");
    setLyrics(lines);
  }, []);

  return { lyricsStatus, lyrics, setLyricsDirectly };
}
