// Asks before sending one track's file to the recycle bin, optionally with its lyric files; the
// shell runs the delete.
import { useState } from "react";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import type { TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";

export interface DeleteConfirmDialogProps {
  open: boolean;
  onClose: () => void;
  track: TrackV2 | null;
  /** Called with whether the lyric files go along. */
  onConfirm: (deleteLyric: boolean) => void;
}

export function DeleteConfirmDialog({ open, onClose, track, onConfirm }: DeleteConfirmDialogProps) {
  const { config } = useTheme();
  const [deleteLyric, setDeleteLyric] = useState(true);
  // Every opening starts ticked, whatever was chosen the last time.
  useOpening(open, () => setDeleteLyric(true));

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="删除确认"
      className="max-w-md"
      footer={
        <div className="flex justify-end gap-2">
          <Button onClick={onClose}>取消</Button>
          {track ? (
            <Button variant="danger" onClick={() => onConfirm(deleteLyric)}>
              删除到回收站
            </Button>
          ) : null}
        </div>
      }
    >
      {track ? (
        <div className="flex flex-col gap-3 text-sm" style={{ color: config.text }}>
          <p>确定要将以下文件移动到回收站吗？</p>
          <div className="rounded-xl border px-3 py-2" style={{ borderColor: config.borderLight }}>
            <div className="font-medium break-all">{track.name}</div>
            <div className="text-xs break-all" style={{ color: config.textMuted }}>
              {track.absPath}
            </div>
          </div>
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={deleteLyric} onChange={(e) => setDeleteLyric(e.target.checked)} />
            同步删除同名歌词文件（.lrc, .txt）
          </label>
        </div>
      ) : (
        <p className="py-4 text-center text-sm" style={{ color: config.textMuted }}>
          未找到对应歌曲
        </p>
      )}
    </Modal>
  );
}
