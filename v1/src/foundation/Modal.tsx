import type { CSSProperties, ReactNode } from "react";
import { X } from "lucide-react";
import { DialogFrame } from "./DialogFrame";
import { useTheme } from "./ThemeProvider";

export interface ModalProps {
  open: boolean;
  title?: ReactNode;
  /** The accessible name when the title is not plain text. */
  label?: string;
  children?: ReactNode;
  onClose: () => void;
  footer?: ReactNode;
  closeOnBackdropClick?: boolean;
  /** False while a dialog stacked on this one should take Escape alone. */
  closeOnEscape?: boolean;
  /** Width class of the panel; 48 rem when absent. */
  className?: string;
}

/** A titled dialog with a close button over a dimmed backdrop; its body scrolls. */
export function Modal({
  open,
  title,
  label,
  children,
  onClose,
  footer,
  closeOnBackdropClick = true,
  closeOnEscape = true,
  className,
}: ModalProps) {
  const { config } = useTheme();
  const vars = {
    "--modal-muted": config.textMuted,
    "--modal-hover-bg": config.hoverBg,
    "--modal-text": config.text,
  } as CSSProperties;
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      label={label ?? (typeof title === "string" ? title : undefined)}
      closeOnBackdrop={closeOnBackdropClick}
      closeOnEscape={closeOnEscape}
      className={["flex w-full flex-col rounded-2xl border shadow-xl", className || "max-w-3xl"].join(" ")}
      style={{ ...vars, backgroundColor: config.cardBg, borderColor: config.border }}
    >
      <div
        className="flex shrink-0 items-center justify-between border-b px-5 py-4"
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
      <div className="max-h-[70vh] min-h-0 overflow-y-auto px-5 py-4">{children}</div>
      {footer !== undefined && footer !== null ? (
        <div className="shrink-0 border-t px-5 py-4" style={{ borderColor: config.borderLight }}>
          {footer}
        </div>
      ) : null}
    </DialogFrame>
  );
}
