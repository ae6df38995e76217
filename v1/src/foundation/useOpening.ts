// Runs a dialog's start-afresh step in the very render in which it opens.
import { useState } from "react";

/**
 * Calls `start` (which sets the caller's own state) in the render where `open` turns true,
 * mounting open included, and, while it stays open, in the render where `from` (what the opening
 * starts from) is another value than the last start's, so that nothing of the previous opening is
 * ever painted: set in an effect, the opening would first be shown with what the last one left.
 */
export function useOpening(open: boolean, start: () => void, from?: unknown): void {
  const [started, setStarted] = useState<{ open: boolean; from: unknown }>({ open: false, from: undefined });
  if (open !== started.open || (open && !Object.is(from, started.from))) {
    setStarted({ open, from });
    if (open) start();
  }
}

/**
 * Calls `start` with `item` (setting the caller's own state) in the render where `item` is one
 * whose id it has not started for last, null meaning nothing to start for: a search opened again
 * for the same track keeps what it holds, one opened for another track starts afresh, and neither
 * is painted first with what it held before.
 */
export function useStartFor<T extends { id: string }>(item: T | null, start: (item: T) => void): void {
  const [startedFor, setStartedFor] = useState<string | null>(null);
  if (item !== null && item.id !== startedFor) {
    setStartedFor(item.id);
    start(item);
  }
}
