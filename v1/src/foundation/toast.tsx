import { useCallback, useEffect, useRef, useState } from "react";

/** What components that report a result get from the shell: show this text as a toast. */
export type ToastCallback = (text: string) => void;

/**
 * The page's one toast line. `showToast` replaces the shown text and cancels the clearing that
 * an earlier text scheduled, so only the shown text's own delay (ms) clears it; a text shown
 * without a delay stays until the next one replaces it.
 */
export function useToast(): { toast: string; showToast: (text: string, delayMs?: number) => void } {
  const [toast, setToast] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    },
    [],
  );

  const showToast = useCallback((text: string, delayMs?: number) => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setToast(text);
    if (delayMs === undefined) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      setToast("");
    }, delayMs);
  }, []);

  return { toast, showToast };
}

/**
 * The toast box at the bottom right, above the player bar and drawn over every panel and card;
 * nothing while the text is empty. It holds no controls, so it lets the pointer through to what
 * it covers (the pager in a small window).
 */
export function ToastLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div
      role="status"
      className="pointer-events-none fixed right-5 bottom-24 z-[200] rounded-2xl bg-slate-950 px-4 py-2 text-sm text-white"
    >
      {text}
    </div>
  );
}
