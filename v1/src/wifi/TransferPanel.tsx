// The progress panel of a running transfer and the summary card of the last finished one.
import { Loader2, Pause, X } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import type { RunState, RunSummary } from "./syncRunStore";

export interface TransferPanelProps {
  run: RunState;
  onTogglePause: () => void;
  onAbort: () => void;
}

export function TransferPanel({ run, onTogglePause, onAbort }: TransferPanelProps) {
  const { config } = useTheme();
  const { current, total } = run.progress;
  const share = total > 0 ? Math.min(100, (current / total) * 100) : 0;
  const heading = run.paused
    ? "同步已暂停"
    : run.direction === "push"
      ? `发送到 ${run.deviceName || "手机"}`
      : "拉取到电脑";
  return (
    <div
      role="status"
      aria-label="同步进度"
      className="mx-3 mb-2 rounded-xl border p-3 text-sm"
      style={{ borderColor: config.border, backgroundColor: config.cardBg }}
    >
      <div className="flex items-center gap-2">
        {run.paused ? (
          <Pause size={16} aria-hidden="true" />
        ) : (
          <Loader2 size={16} className="animate-spin" aria-hidden="true" />
        )}
        <span className="font-medium">{heading}</span>
        <span className="ml-auto" data-testid="wifi-progress-count">
          {current} / {total}
        </span>
      </div>
      <div className="mt-2 h-2 overflow-hidden rounded-full" style={{ backgroundColor: config.playerProgressBg }}>
        <div
          className="h-full rounded-full"
          style={{ width: `${share}%`, backgroundColor: run.paused ? "#f59e0b" : config.accent }}
        />
      </div>
      {!run.paused && run.currentFile && (
        <div className="mt-1 truncate text-xs" style={{ color: config.textSecondary }}>
          {run.currentFile}
        </div>
      )}
      <div className="mt-2 flex justify-end gap-2">
        <button type="button" className="rounded-lg border px-3 py-1" onClick={onTogglePause}>
          {run.paused ? "继续" : "暂停"}
        </button>
        <button type="button" className="rounded-lg border border-rose-400 px-3 py-1 text-rose-600" onClick={onAbort}>
          中止
        </button>
      </div>
    </div>
  );
}

export function SummaryCard({ summary, onClose }: { summary: RunSummary; onClose: () => void }) {
  const { config } = useTheme();
  return (
    <div
      role="status"
      aria-label="同步结果"
      className="relative mx-3 mb-2 rounded-xl border p-3 text-sm"
      style={{ borderColor: config.border, backgroundColor: config.cardBg }}
    >
      <button type="button" aria-label="关闭结果" className="absolute top-2 right-2" onClick={onClose}>
        <X size={14} aria-hidden="true" />
      </button>
      <div className="font-medium">
        {summary.direction === "push" ? `✅ 同步到 ${summary.deviceName} 完成` : `✅ 从 ${summary.deviceName} 拉取完成`}
      </div>
      <div>已接收：{summary.downloaded} 个文件</div>
      {summary.skipped > 0 && <div>已跳过（重复）：{summary.skipped} 个文件</div>}
      {summary.lyricMoved > 0 && <div>歌词移动到已有歌曲目录：{summary.lyricMoved} 个</div>}
      {summary.failed > 0 && <div className="text-rose-600">失败：{summary.failed} 个</div>}
    </div>
  );
}
