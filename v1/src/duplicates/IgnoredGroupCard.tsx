// One ignored group: its reason, file count, the link that restores it and its first paths.
import { useTheme } from "../foundation/ThemeProvider";
import type { IgnoredDuplicate } from "../foundation/records";
import { knownReasonLabel } from "./duplicateRules";

export function IgnoredGroupCard({
  item,
  onRestore,
}: {
  item: IgnoredDuplicate;
  onRestore: (groupId: string) => void;
}) {
  const { config } = useTheme();
  const label = knownReasonLabel(item.reason);
  const more = item.filePaths.length - 3;
  return (
    <div
      className="mb-2 rounded-xl border px-4 py-3 text-xs"
      style={{ borderColor: config.border, backgroundColor: config.cardBg }}
      data-testid="ignored-group"
      data-group-id={item.groupId}
    >
      <div className="mb-1 flex items-center gap-2">
        {label && (
          <span className="rounded-full px-2 py-0.5" style={{ backgroundColor: config.hoverBg }}>
            {label}
          </span>
        )}
        <span style={{ color: config.textMuted }}>{item.filePaths.length} 个文件</span>
        <button type="button" className="ml-auto text-blue-600 hover:underline" onClick={() => onRestore(item.groupId)}>
          取消忽略
        </button>
      </div>
      {item.filePaths.slice(0, 3).map((path, i) => (
        <div key={i} className="truncate" style={{ color: config.textSecondary }} title={path}>
          {path}
        </div>
      ))}
      {more > 0 && <div style={{ color: config.textMuted }}>...还有 {more} 个文件</div>}
    </div>
  );
}
