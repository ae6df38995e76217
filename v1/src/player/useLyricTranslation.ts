// Translating the current lyric with the AI service, the preview of the answer, and saving it
// into the track's side file (replacing the lyric, or both languages line by line).
import { useState } from "react";
import { callAiTranslateLyric, writeTextFile } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { lyricSidePath, parseLrc, type LyricLine } from "../library/lrc";
import { mergeBilingualLyric, translationSource } from "./lyricTranslation";
import type { LyricDisplayMode } from "./lyricView";

export const TARGET_LANGUAGES = ["简体中文", "繁体中文", "英语", "日语", "韩语"] as const;
export type SaveMode = "bilingual" | "replace";

/** A CUE part's path names the whole album file: its lyric is not the part's to write. */
export const VIRTUAL_LYRIC_REFUSED = "CUE 分轨不能单独保存歌词";

export interface LyricTranslation {
  language: string;
  setLanguage: (language: string) => void;
  saveMode: SaveMode;
  setSaveMode: (mode: SaveMode) => void;
  source: string;
  result: string | null;
  error: string;
  clearError: () => void;
  busy: boolean;
  translate: () => Promise<void>;
  discard: () => void;
  save: () => Promise<void>;
  /** The text the preview shows for the save and display modes. */
  previewText: (mode: LyricDisplayMode) => string;
}

interface Deps {
  currentTrack: TrackV2 | null;
  lyrics: readonly LyricLine[];
  setLyricsDirectly: (lines: LyricLine[]) => void;
  setDisplayMode: (mode: LyricDisplayMode) => void;
  /** The id of the track current now (read when a save ends). */
  currentId: () => string | null;
}

const messageOf = (e: unknown, fallback: string) => (e instanceof Error ? e.message : fallback);

export function useLyricTranslation(d: Deps): LyricTranslation {
  const [language, setLanguage] = useState<string>(TARGET_LANGUAGES[0]);
  const [saveMode, setSaveMode] = useState<SaveMode>("bilingual");
  const [source, setSource] = useState("");
  const [result, setResult] = useState<string | null>(null);
  const [target, setTarget] = useState<{ id: string; absPath: string; virtual: boolean } | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const savedText = () =>
    result === null ? "" : saveMode === "replace" ? result : mergeBilingualLyric(source, result);

  const translate = async () => {
    const track = d.currentTrack;
    if (!track?.absPath) return;
    if (d.lyrics.length === 0) {
      setError("没有可翻译的歌词");
      return;
    }
    setTarget({ id: track.id, absPath: track.absPath, virtual: track.isVirtualTrack });
    setBusy(true);
    setError("");
    setSource("");
    setResult(null);
    const text = translationSource(d.lyrics);
    try {
      const translated = await callAiTranslateLyric({ lyricText: text, targetLanguage: language });
      setSource(text);
      setResult(translated);
      setSaveMode("bilingual");
      d.setDisplayMode("bilingual");
    } catch (e) {
      console.error("AI翻译失败:", e);
      setError(messageOf(e, "翻译失败"));
    } finally {
      setBusy(false);
    }
  };

  const discard = () => {
    setResult(null);
    setError("");
    setTarget(null);
  };

  const save = async () => {
    const text = savedText();
    if (!target || text === "") return;
    if (target.virtual) {
      setError(VIRTUAL_LYRIC_REFUSED);
      return;
    }
    try {
      await writeTextFile(lyricSidePath(target.absPath), text);
    } catch (e) {
      console.error("保存歌词失败:", e);
      return;
    }
    const mode = saveMode;
    setSource("");
    setResult(null);
    setTarget(null);
    d.setDisplayMode(mode === "replace" ? "original" : "bilingual");
    if (d.currentId() === target.id) d.setLyricsDirectly(parseLrc(text).lines);
  };

  const previewText = (mode: LyricDisplayMode) => {
    if (result === null) return "";
    if (saveMode === "replace" || mode === "translated") return result;
    return mode === "original" ? source : mergeBilingualLyric(source, result);
  };

  return {
    language,
    setLanguage,
    saveMode,
    setSaveMode,
    source,
    result,
    error,
    clearError: () => setError(""),
    busy,
    translate,
    discard,
    save,
    previewText,
  };
}
