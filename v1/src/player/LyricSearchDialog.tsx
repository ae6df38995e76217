// Finds lyrics for the current track online: the native search, the page's own duration filter
// and ranking, and up to five picks handed to the player's lyric preview. The texts and results
// stay for the same track when the dialog is closed and opened again.
import { useState } from "react";
import { Button } from "../foundation/Button";
import { searchLyrics } from "../foundation/commands";
import { Modal } from "../foundation/Modal";
import type { LyricCandidate, TrackV2 } from "../foundation/records";
import { TitleArtistSearch } from "../foundation/TitleArtistSearch";
import { useTheme } from "../foundation/ThemeProvider";
import { useStartFor } from "../foundation/useOpening";
import { fileStem } from "../library/trackFormat";
import { formatPlayTime } from "./trackDisplay";
import { LYRIC_SERVICE_NAME, MAX_PICKS, rankLyricCandidates, toLyricPreview, type PreviewLyric } from "./lyricSearch";

type Status = "idle" | "searching" | "not_found" | "error" | "found";

export interface LyricSearchDialogProps {
  open: boolean;
  onClose: () => void;
  track: TrackV2 | null;
  onPreview: (lyrics: PreviewLyric[]) => void;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function LyricSearchDialog({ open, onClose, track, onPreview }: LyricSearchDialogProps) {
  const { config } = useTheme();
  const [title, setTitle] = useState("");
  const [artist, setArtist] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const [candidates, setCandidates] = useState<LyricCandidate[]>([]);
  const [picked, setPicked] = useState<number[]>([]);
  const [error, setError] = useState("");

  // A new track's query is filled in the very render that opens the search for it: filled in an
  // effect, the opening would first be painted with an empty query or the last track's.
  useStartFor(open ? track : null, (opened) => {
    setTitle(opened.title?.trim() || fileStem(opened.name));
    setArtist(opened.artist ?? "");
    setStatus("idle");
    setCandidates([]);
    setPicked([]);
    setError("");
  });

  const search = async () => {
    const query = title.trim();
    if (!query || status === "searching") return;
    setStatus("searching");
    setError("");
    setCandidates([]);
    setPicked([]);
    const who = artist.trim() || undefined;
    const duration = track?.duration && track.duration > 0 ? track.duration : undefined;
    try {
      const found = rankLyricCandidates(await searchLyrics(query, who, duration), query, who, duration);
      setCandidates(found);
      setStatus(found.length === 0 ? "not_found" : "found");
    } catch (e) {
      console.error("歌词搜索失败:", e);
      setError(`歌词搜索失败: ${messageOf(e)}`);
      setStatus("error");
    }
  };

  const toggle = (i: number) =>
    setPicked((p) => (p.includes(i) ? p.filter((x) => x !== i) : p.length >= MAX_PICKS ? p : [...p, i]));

  const preview = () => {
    onPreview(picked.map((i) => toLyricPreview(candidates[i])));
    onClose();
  };

  const busy = status === "searching";

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="搜索网络歌词"
      className="max-w-2xl"
      footer={
        <div className="flex items-center justify-between text-sm">
          <span style={{ color: config.textSecondary }}>
            {status === "found" && `找到 ${candidates.length} 个结果，已选 ${picked.length}/5 个`}
          </span>
          <div className="flex gap-2">
            <Button onClick={onClose}>取消</Button>
            <Button variant="primary" disabled={status !== "found" || picked.length === 0} onClick={preview}>
              预览选中歌词 ({picked.length})
            </Button>
          </div>
        </div>
      }
    >
      <TitleArtistSearch
        title={title}
        artist={artist}
        onTitleChange={setTitle}
        onArtistChange={setArtist}
        busy={busy}
        onSearch={() => void search()}
      />
      {status === "not_found" && <p className="mt-4 text-sm">未找到匹配的歌词，请尝试修改搜索关键词</p>}
      {status === "error" && (
        <p className="mt-4 text-sm text-red-500" role="alert">
          {error || "搜索出错，请稍后重试"}
        </p>
      )}
      {status === "found" && (
        <div className="mt-4">
          <h3 className="mb-2 text-sm font-semibold">搜索结果（最多选择5个）</h3>
          <ul className="space-y-1" data-testid="lyric-candidates">
            {candidates.map((c, i) => {
              const on = picked.includes(i);
              const blocked = !on && picked.length >= MAX_PICKS;
              return (
                <li key={`${c.id}-${i}`}>
                  <label
                    className="flex cursor-pointer items-center gap-3 rounded px-2 py-1.5"
                    style={{
                      opacity: blocked ? config.disabledOpacity : 1,
                      backgroundColor: on ? config.trackSelectedBg : undefined,
                    }}
                  >
                    <input type="checkbox" checked={on} disabled={blocked} onChange={() => toggle(i)} />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm">{c.name}</span>
                      <span className="block truncate text-xs" style={{ color: config.textSecondary }}>
                        {c.artistName} · {formatPlayTime(c.duration)} · {c.albumName}
                      </span>
                    </span>
                    {c.syncedLyrics ? (
                      <span className="rounded bg-green-600/20 px-1.5 text-xs">同步歌词</span>
                    ) : c.plainLyrics ? (
                      <span className="rounded bg-slate-500/20 px-1.5 text-xs">纯文本</span>
                    ) : null}
                    {c.instrumental && <span className="rounded bg-amber-500/20 px-1.5 text-xs">纯音乐</span>}
                  </label>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      <p className="mt-4 text-xs" style={{ color: config.textMuted }}>
        歌词来源：{LYRIC_SERVICE_NAME}（开源歌词库）
      </p>
    </Modal>
  );
}
