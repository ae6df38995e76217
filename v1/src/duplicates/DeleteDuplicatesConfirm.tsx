// The confirmation of a duplicate deletion, above everything else; its backdrop closes it.
import { Button } from "../foundation/Button";
import { DialogFrame } from "../foundation/DialogFrame";
import { useTheme } from "../foundation/ThemeProvider";

export interface DeleteDuplicatesConfirmProps {
  open: boolean;
  tabLabel: string;
  paths: readonly string[];
  deleting: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteDuplicatesConfirm({
  open,
  tabLabel,
  paths,
  deleting,
  onCancel,
  onConfirm,
}: DeleteDuplicatesConfirmProps) {
  const { config } = useTheme();
  return (
    <DialogFrame
      open={open}
      onClose={onCancel}
      label="确认删除"
      layerClassName="z-[200]"
      className="flex w-[32rem] flex-col rounded-2xl border p-5 shadow-xl"
      style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
    >
      <h3 className="mb-2 text-base font-semibold">确认删除</h3>
      <p className="mb-2 text-sm">
        {"将删除 " + tabLabel + " 中的以下 " + paths.length + " 个文件（含同名歌词文件）："}
      </p>
      <ul className="mb-4 max-h-60 overflow-y-auto text-xs" style={{ color: config.textSecondary }}>
        {paths.map((p) => (
          <li key={p} className="truncate" title={p}>
            {p}
          </li>
        ))}
      </ul>
      <div className="flex justify-end gap-2">
        <Button size="sm" onClick={onCancel} disabled={deleting}>
          取消
        </Button>
        <Button size="sm" variant="danger" onClick={onConfirm} disabled={deleting}>
          {deleting ? (
            <>
              <span className="animate-spin" aria-hidden="true">
                ⟳
              </span>
              删除中...
            </>
          ) : (
            "确认删除"
          )}
        </Button>
      </div>
    </DialogFrame>
  );
}
