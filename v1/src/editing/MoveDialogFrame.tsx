// The body both move dialogs share: the prompt, the folder tree, an error line and the buttons.
import type { ReactNode } from "react";
import { DialogButtons } from "./DialogButtons";
import { EditPanel } from "./EditPanel";
import { FolderChoice, type useFolderChoice } from "./FolderChoice";

export interface MoveDialogFrameProps {
  open: boolean;
  /** The dialog's accessible name. */
  label: string;
  prompt: ReactNode;
  choice: ReturnType<typeof useFolderChoice>;
  /** While a move runs the buttons wait and the dialog does not close. */
  busy: boolean;
  error?: string;
  onClose: () => void;
  onRun: () => void;
}

export function MoveDialogFrame({ open, label, prompt, choice, busy, error, onClose, onRun }: MoveDialogFrameProps) {
  return (
    <EditPanel open={open} width={480} onClose={() => !busy && onClose()} label={label}>
      <p className="mb-2 text-sm">{prompt}</p>
      <FolderChoice choice={choice} />
      {error ? <div className="mt-2 rounded-lg bg-rose-50 px-3 py-2 text-sm text-rose-600">{error}</div> : null}
      <DialogButtons
        busy={busy}
        canRun={choice.chosen !== null}
        runLabel="移动"
        busyLabel="移动中..."
        onCancel={onClose}
        onRun={onRun}
      />
    </EditPanel>
  );
}
