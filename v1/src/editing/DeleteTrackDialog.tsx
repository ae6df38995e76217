// Asks before sending one track's file to the trash, optionally with its lyric files.
import { useEffect, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { DialogButtons } from "./DialogButtons";
import { EditPanel } from "./EditPanel";

export interface DeleteTrackDialogProps {
  track: TrackV2 | null;
  onClose: () => void;
  onDelete: (trackId: string, absPath: string, deleteLyric: boolean) => Promise<void>;
}

export function DeleteTrackDialog({ track, onClose, onDelete }: DeleteTrackDialogProps) {
  const open = track !== null;
  const [deleteLyric, setDeleteLyric] = useState(true);
  const [deleting, setDeleting] = useState(false);
  useEffect(() => {
    if (open) setDeleteLyric(true);
  }, [open]);
  const run = async () => {
    if (!track) return;
    setDeleting(true);
    try {
      await onDelete(track.id, track.absPath, deleteLyric);
    } finally {
      setDeleting(false);
    }
    onClose();
  };
  return (
    <EditPanel open={open} width={420} onClose={() => !deleting && onClose()} label="删除文件">
      <p className="mb-2 text-sm">确定将 "{track?.name}" 移到回收站吗？</p>
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={deleteLyric} onChange={(e) => setDeleteLyric(e.target.checked)} />
        同时删除歌词文件
      </label>
      <DialogButtons
        busy={deleting}
        canRun={open}
        runLabel="删除"
        busyLabel="删除中..."
        onCancel={onClose}
        onRun={() => void run()}
      />
    </EditPanel>
  );
}
