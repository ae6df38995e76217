// The panel of the list's editing dialogs: centred, without a backdrop, titled; Escape closes it.
import type { ReactNode } from "react";
import { DialogFrame } from "../foundation/DialogFrame";
import { useTheme } from "../foundation/ThemeProvider";

export function EditPanel({
  open,
  width,
  onClose,
  label,
  children,
}: {
  open: boolean;
  width: number;
  onClose: () => void;
  label: string;
  children: ReactNode;
}) {
  const { config } = useTheme();
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      label={label}
      backdrop="none"
      className="flex max-h-[80vh] flex-col rounded-2xl border p-5 shadow-2xl"
      style={{ width, backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
    >
      <h2 className="mb-3 text-base font-semibold">{label}</h2>
      {children}
    </DialogFrame>
  );
}
