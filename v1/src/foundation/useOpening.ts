// Runs a dialog's start-afresh step in the very render in which it opens.
import { useState } from "react";

/**
 * Calls `start` (which sets the caller's own state) in the render where `open` turns true,
 * mounting open included, so that nothing of the previous opening is ever painted: set in an
 * effect, the opening would first be shown with what the last one left.
 */
export function useOpening(open: boolean, start: () => void): void {
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) start();
  }
}
