// The lyric preview the shell holds: the picked online lyrics compared with the local one while
// the track repeats, and adopting one into the track's side file.
import { useState } from "react";
import { writeTextFile } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { lyricSidePath, type LyricLine } from "../library/lrc";
import type { PreviewLyric } from "./lyricSearch";
import type { PlayMode } from "./playOrder";
import { VIRTUAL_LYRIC_REFUSED } from "./useLyricTranslation";

export interface LyricPreviewDeps {
  playMode: PlayMode;
  setPlayMode: (mode: PlayMode) => void;
  currentTrack: TrackV2 | null;
  setLyricsDirectly: (lines: LyricLine[]) => void;
  setTrackLyrics: (update: (prev: ReadonlyMap<string, string>) => ReadonlyMap<string, string>) => void;
  showToast: (text: string, delayMs?: number) => void;
  /** Opens the player view on its lyric tab. */
  openLyricTab: () => void;
  /** Opens the lyric search again (it still shows its results). */
  openSearch: () => void;
}

export interface LyricPreview {
  isLyricPreviewMode: boolean;
  previewLyrics: PreviewLyric[];
  previewActiveIndex: number;
  setPreviewActiveIndex: (index: number) => void;
  enter: (lyrics: PreviewLyric[]) => void;
  adopt: () => Promise<void>;
  cancel: () => void;
}

export function useLyricPreview(d: LyricPreviewDeps): LyricPreview {
  const [isLyricPreviewMode, setMode] = useState(false);
  const [previewLyrics, setPreviewLyrics] = useState<PreviewLyric[]>([]);
  const [previewActiveIndex, setPreviewActiveIndex] = useState(0);
  const [savedMode, setSavedMode] = useState<PlayMode | null>(null);

  const restoreMode = () => {
    if (savedMode !== null && savedMode !== d.playMode) d.setPlayMode(savedMode);
    setSavedMode(null);
  };

  const enter = (lyrics: PreviewLyric[]) => {
    setSavedMode(d.playMode);
    d.setPlayMode("single");
    setPreviewLyrics(lyrics);
    setPreviewActiveIndex(0);
    setMode(true);
    d.openLyricTab();
  };

  const adopt = async () => {
    if (previewActiveIndex < 0) {
      d.showToast("当前选择的是原歌词，无需采纳", 2000);
      return;
    }
    const chosen = previewLyrics[previewActiveIndex];
    const track = d.currentTrack;
    if (!chosen || !track?.absPath) {
      d.showToast("没有可采纳的歌词", 2000);
      return;
    }
    if (track.isVirtualTrack) {
      d.showToast(VIRTUAL_LYRIC_REFUSED, 3000);
      return;
    }
    try {
      await writeTextFile(lyricSidePath(track.absPath), chosen.rawText);
    } catch (e) {
      d.showToast(`保存歌词失败: ${e instanceof Error ? e.message : "保存失败"}`, 3000);
      return;
    }
    d.showToast("歌词已保存到曲库", 2000);
    restoreMode();
    setPreviewLyrics([]);
    setPreviewActiveIndex(0);
    setMode(false);
    d.setLyricsDirectly(chosen.lines);
    d.setTrackLyrics((prev) => new Map(prev).set(track.id, chosen.rawText));
  };

  const cancel = () => {
    restoreMode();
    setMode(false);
    setPreviewActiveIndex(0);
    d.openSearch();
  };

  return { isLyricPreviewMode, previewLyrics, previewActiveIndex, setPreviewActiveIndex, enter, adopt, cancel };
}
