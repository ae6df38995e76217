// Moves one track into a folder of the library chosen from the tree.
import { useEffect, useState } from "react";
import { moveTrackToDirectory } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { DialogButtons } from "./DialogButtons";
import { EditPanel } from "./EditPanel";
import { FolderChoice, useFolderChoice } from "./FolderChoice";

export interface MoveToDirectoryDialogProps {
  track: TrackV2 | null;
  libraryRoot: string;
  isOpen: boolean;
  onClose: () => void;
  onMoved: (trackId: string, moved: TrackV2) => void;
  allTracks: readonly TrackV2[];
}

export function MoveToDirectoryDialog({
  track,
  libraryRoot,
  isOpen,
  onClose,
  onMoved,
  allTracks,
}: MoveToDirectoryDialogProps) {
  const open = isOpen && track !== null;
  const choice = useFolderChoice(open, allTracks);
  const [moving, setMoving] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    if (open) setError("");
  }, [open]);
  const run = async () => {
    if (!track) return;
    if (choice.chosen === null) {
      setError("请选择目标目录");
      return;
    }
    setMoving(true);
    setError("");
    try {
      const moved = await moveTrackToDirectory(track.absPath, libraryRoot + "/" + choice.chosen);
      setMoving(false);
      onMoved(track.id, moved);
      onClose();
    } catch (e) {
      setError(e instanceof Error ? e.message : "移动文件失败");
      setMoving(false);
    }
  };
  return (
    <EditPanel open={open} width={480} onClose={() => !moving && onClose()} label="移动到目录">
      <p className="mb-2 text-sm">选择要将 "{track?.name}" 移动到的目录：</p>
      <FolderChoice choice={choice} />
      {error ? <div className="mt-2 rounded-lg bg-rose-50 px-3 py-2 text-sm text-rose-600">{error}</div> : null}
      <DialogButtons
        busy={moving}
        canRun={choice.chosen !== null}
        runLabel="移动"
        busyLabel="移动中..."
        onCancel={onClose}
        onRun={run}
      />
    </EditPanel>
  );
}
