import { useCallback, useEffect, useRef, useState } from "react";

/** What components that report a result get from the shell: show this text as a toast. */
export type ToastCallback = (text: string) => void;

/**
 * The page's one toast line. `showToast` replaces the shown text; with a delay (ms) it also
 * schedules a clearing. Every text schedules its own clearing, so an earlier toast's pending
 * clearing also removes a later text.
 */
export function useToast(): { toast: string; showToast: (text: string, delayMs?: number) => void } {
  const [toast, setToast] = useState("");
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  const showToast = useCallback((text: string, delayMs?: number) => {
    setToast(text);
    if (delayMs === undefined) return;
    const id = setTimeout(() => {
      timers.current.delete(id);
      setToast("");
    }, delayMs);
    timers.current.add(id);
  }, []);

  return { toast, showToast };
}

/** The toast box at the bottom right, above the player bar; nothing while the text is empty. */
export function ToastLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div
      role="status"
      className="fixed right-5 bottom-24 z-50 rounded-2xl bg-slate-950 px-4 py-2 text-sm text-white"
    >
      {text}
    </div>
  );
}
