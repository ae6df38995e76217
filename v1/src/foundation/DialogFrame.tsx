// The one frame of the page's dialogs: the layer with or without a dimmed backdrop, Escape and
// backdrop clicks that close (each can be switched off), and focus moved into the dialog on
// opening and given back on closing.
import { useEffect, useRef, type CSSProperties, type ReactNode } from "react";

export interface DialogFrameProps {
  open: boolean;
  onClose: () => void;
  /** The dialog's accessible name. */
  label?: string;
  /** "dim" darkens the page behind, "none" leaves it visible and usable around the panel. */
  backdrop?: "dim" | "none";
  closeOnEscape?: boolean;
  closeOnBackdrop?: boolean;
  /** Stacking class of the layer; z-[100] when absent. */
  layerClassName?: string;
  /** Classes of the panel (width, height, layout); it is never taller than the window. */
  className?: string;
  style?: CSSProperties;
  children: ReactNode;
}

export function DialogFrame({
  open,
  onClose,
  label,
  backdrop = "dim",
  closeOnEscape = true,
  closeOnBackdrop = true,
  layerClassName = "z-[100]",
  className = "",
  style,
  children,
}: DialogFrameProps) {
  const panel = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!open || !closeOnEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, closeOnEscape]);

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // A field that focused itself keeps the focus; otherwise the panel takes it.
    if (!panel.current?.contains(document.activeElement)) panel.current?.focus({ preventScroll: true });
    return () => {
      if (before?.isConnected) before.focus({ preventScroll: true });
    };
  }, [open]);

  if (!open) return null;
  const box = (
    <div
      ref={panel}
      role="dialog"
      aria-modal={backdrop === "dim" ? true : undefined}
      aria-label={label}
      tabIndex={-1}
      className={`pointer-events-auto max-h-[calc(100vh-2rem)] max-w-[calc(100vw-2rem)] outline-none ${className}`}
      style={style}
      onClick={(e) => e.stopPropagation()}
    >
      {children}
    </div>
  );
  if (backdrop === "none") {
    return (
      <div className={`pointer-events-none fixed inset-0 flex items-center justify-center ${layerClassName}`}>
        {box}
      </div>
    );
  }
  return (
    <div
      data-testid="dialog-backdrop"
      className={`fixed inset-0 flex items-center justify-center bg-slate-950/30 p-4 ${layerClassName}`}
      onClick={() => {
        if (closeOnBackdrop) closeRef.current();
      }}
    >
      {box}
    </div>
  );
}
