// An open/closed flag for a dialog with stable open and close callbacks.
import { useCallback, useState } from "react";

export function useDialogFlag(initial = false) {
  const [isOpen, setOpen] = useState(initial);
  return {
    isOpen,
    open: useCallback(() => setOpen(true), []),
    close: useCallback(() => setOpen(false), []),
  };
}
