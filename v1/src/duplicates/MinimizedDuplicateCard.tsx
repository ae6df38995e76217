// The duplicate manager folded into a small card at the bottom right.
import { Maximize2 } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import type { DuplicateCheckState } from "./useDuplicateCheck";

export function MinimizedDuplicateCard({
  state,
  toDelete,
  onRestore,
}: {
  state: DuplicateCheckState;
  toDelete: number;
  onRestore: () => void;
}) {
  const { config } = useTheme();
  const { result, progress } = state;
  return (
    <div
      className="fixed right-5 bottom-64 z-[60] min-w-[280px] rounded-xl border p-3 text-sm shadow-xl"
      style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
      data-testid="duplicate-card"
    >
      <div className="flex items-center justify-between">
        <span className="font-medium">音乐去重</span>
        <button
          type="button"
          title="恢复"
          aria-label="恢复"
          className="rounded p-1 hover:opacity-80"
          onClick={onRestore}
        >
          <Maximize2 size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="mt-2 space-y-1 text-xs" style={{ color: config.textSecondary }}>
        {state.loading ? (
          <>
            <div className="flex items-center gap-2">
              <span className="animate-spin" aria-hidden="true">
                ⟳
              </span>
              检测中...
            </div>
            {progress && (
              <>
                <div className="h-1 overflow-hidden rounded-full" style={{ backgroundColor: config.playerProgressBg }}>
                  <div
                    className="h-full bg-blue-500"
                    style={{
                      width: `${progress.total > 0 ? Math.min(100, (progress.current / progress.total) * 100) : 0}%`,
                    }}
                  />
                </div>
                <div className="truncate" title={progress.message}>
                  {progress.message}
                </div>
              </>
            )}
          </>
        ) : result ? (
          <>
            <div>一定重复: {result.certainGroups.length} 组</div>
            <div>可能重复: {result.possibleGroups.length} 组</div>
            <div>已忽略: {state.ignoredList.length} 组</div>
            {toDelete > 0 && <div>待删除: {toDelete} 个文件</div>}
          </>
        ) : (
          <div>点击恢复继续操作</div>
        )}
      </div>
    </div>
  );
}
