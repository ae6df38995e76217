// The cancel and run buttons of the editing dialogs; both wait while the run is busy.
import { useTheme } from "../foundation/ThemeProvider";

export function DialogButtons({
  busy,
  canRun,
  runLabel,
  busyLabel,
  onCancel,
  onRun,
}: {
  busy: boolean;
  canRun: boolean;
  runLabel: string;
  busyLabel: string;
  onCancel: () => void;
  onRun: () => void;
}) {
  const { config } = useTheme();
  return (
    <div className="mt-4 flex justify-end gap-2">
      <button
        type="button"
        disabled={busy}
        className="rounded-lg px-4 py-1.5 text-sm disabled:opacity-50"
        style={{ backgroundColor: config.buttonSecondaryBg, color: config.buttonSecondaryText }}
        onClick={onCancel}
      >
        取消
      </button>
      <button
        type="button"
        disabled={busy || !canRun}
        className="rounded-lg px-4 py-1.5 text-sm disabled:opacity-50"
        style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
        onClick={onRun}
      >
        {busy ? busyLabel : runLabel}
      </button>
    </div>
  );
}
