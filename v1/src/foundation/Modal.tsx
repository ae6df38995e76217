import { useEffect, useRef, type CSSProperties, type ReactNode } from "react";
import { X } from "lucide-react";
import { useTheme } from "./ThemeProvider";

export interface ModalProps {
  open: boolean;
  title?: ReactNode;
  children?: ReactNode;
  onClose: () => void;
  footer?: ReactNode;
  closeOnBackdropClick?: boolean;
  /** Width class of the panel; 48 rem when absent. */
  className?: string;
}

export function Modal({ open, title, children, onClose, footer, closeOnBackdropClick = true, className }: ModalProps) {
  const { config } = useTheme();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;
  const vars = {
    "--modal-muted": config.textMuted,
    "--modal-hover-bg": config.hoverBg,
    "--modal-text": config.text,
  } as CSSProperties;
  return (
    <div
      className="fixed inset-0 z-[100] flex items-center justify-center bg-slate-950/30 p-4"
      onClick={() => {
        if (closeOnBackdropClick) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        className={["w-full rounded-2xl border shadow-xl", className || "max-w-3xl"].join(" ")}
        style={{ ...vars, backgroundColor: config.cardBg, borderColor: config.border }}
        onClick={(e) => e.stopPropagation()}
      >
        <div
          className="flex items-center justify-between border-b px-5 py-4"
          style={{ borderColor: config.borderLight }}
        >
          <h2 className="text-base font-semibold" style={{ color: config.text }}>
            {title}
          </h2>
          <button
            type="button"
            aria-label="Close"
            className="rounded-lg p-2 text-(--modal-muted) transition-colors hover:bg-(--modal-hover-bg) hover:text-(--modal-text)"
            onClick={onClose}
          >
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="max-h-[70vh] overflow-y-auto px-5 py-4">{children}</div>
        {footer !== undefined && footer !== null ? (
          <div className="border-t px-5 py-4" style={{ borderColor: config.borderLight }}>
            {footer}
          </div>
        ) : null}
      </div>
    </div>
  );
}
