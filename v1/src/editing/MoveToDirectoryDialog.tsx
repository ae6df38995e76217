// Moves one track into a folder of the library chosen from the tree.
import { useState } from "react";
import { moveTrackToDirectory } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { useOpening } from "../foundation/useOpening";
import { useFolderChoice } from "./FolderChoice";
import { MoveDialogFrame } from "./MoveDialogFrame";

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
  // A failed move's text goes in the render that opens the dialog again, never painted first.
  useOpening(open, () => setError(""));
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
    <MoveDialogFrame
      open={open}
      label="移动到目录"
      prompt={`选择要将 "${track?.name ?? ""}" 移动到的目录：`}
      choice={choice}
      busy={moving}
      error={error}
      onClose={onClose}
      onRun={run}
    />
  );
}
