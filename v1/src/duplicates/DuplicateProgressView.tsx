// The progress of a running duplicate check: phase, percentage, bar, message and counts.
import { useTheme } from "../foundation/ThemeProvider";
import type { DuplicateCheckProgress } from "../foundation/records";

const PHASES: Record<string, { title: string; bar: string }> = {
  scanning: { title: "扫描重复文件", bar: "bg-blue-500" },
  calculating: { title: "计算声纹相似度", bar: "bg-orange-500" },
  complete: { title: "检测完成", bar: "bg-green-500" },
};

/** Whole percent of the progress; 0 when the total is 0. */
export function progressPercent(progress: Pick<DuplicateCheckProgress, "current" | "total">): number {
  return progress.total > 0 ? Math.round((progress.current / progress.total) * 100) : 0;
}

export function DuplicateProgressView({ progress }: { progress: DuplicateCheckProgress }) {
  const { config } = useTheme();
  const phase = PHASES[progress.phase] ?? PHASES.scanning;
  const percent = progressPercent(progress);
  return (
    <div className="mx-auto w-full max-w-md space-y-2 py-8 text-sm" data-testid="duplicate-progress">
      <div className="flex justify-between">
        <span className="font-medium">{phase.title}</span>
        <span>{percent}%</span>
      </div>
      <div className="h-2 overflow-hidden rounded-full" style={{ backgroundColor: config.playerProgressBg }}>
        <div className={`h-full ${phase.bar}`} style={{ width: `${Math.min(100, percent)}%` }} />
      </div>
      <div className="truncate text-xs" style={{ color: config.textMuted }} title={progress.message}>
        {progress.message}
      </div>
      <div className="text-xs" style={{ color: config.textMuted }}>
        {progress.current} / {progress.total}
      </div>
    </div>
  );
}
