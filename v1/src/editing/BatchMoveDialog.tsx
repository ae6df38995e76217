// Chooses the folder that the selected tracks move into; the list panel runs the moves.
import { useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { useFolderChoice } from "./FolderChoice";
import { MoveDialogFrame } from "./MoveDialogFrame";

export interface BatchMoveDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Runs the batch move to the chosen folder; the dialog stays busy until it settles. */
  onMove: (path: string) => Promise<void> | void;
  allTracks: readonly TrackV2[];
}

export function BatchMoveDialog({ isOpen, onClose, onMove, allTracks }: BatchMoveDialogProps) {
  const choice = useFolderChoice(isOpen, allTracks);
  const [moving, setMoving] = useState(false);
  const run = async () => {
    if (choice.chosen === null) return;
    setMoving(true);
    try {
      await onMove(choice.chosen);
    } finally {
      // A refused or empty run leaves the dialog usable again instead of locked.
      setMoving(false);
    }
  };
  return (
    <MoveDialogFrame
      open={isOpen}
      label="批量移动到目录"
      prompt="选择目标目录："
      choice={choice}
      busy={moving}
      onClose={onClose}
      onRun={run}
    />
  );
}
