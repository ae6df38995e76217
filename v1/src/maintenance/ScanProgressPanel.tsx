import { useState, type ReactNode } from "react";
import { Info, Minimize2, Maximize2, X } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import { isScanning } from "../foundation/records";
import {
  formatDuration,
  formatStartTime,
  pathFileName,
  scanPercentage,
  type ScanPanelModel,
  type ScanProgressInput,
  type ScanStep,
} from "./scanSteps";
import { usePagerClearance } from "./usePagerClearance";

export interface ScanProgressPanelProps {
  /** The last progress object: its phase picks the form, its message ends the run. */
  progress: ScanProgressInput | null;
  /** The steps, counts and path built from every progress object of the run, in arrival order. */
  model: ScanPanelModel;
  onCancel: () => void;
  isCancelling: boolean;
  onMinimize: () => void;
  isMinimized: boolean;
}

const PERMISSION_WORDS = ["权限", "Permission", "Access"];

/**
 * The scan's progress: a dialog with five steps, or a small card while minimised and running. The
 * card sits above the list's pager and under the toast line.
 */
export function ScanProgressPanel({
  progress,
  model,
  onCancel,
  isCancelling,
  onMinimize,
  isMinimized,
}: ScanProgressPanelProps) {
  const { config } = useTheme();
  const [explainOpen, setExplainOpen] = useState(false);
  const running = progress !== null && isScanning(progress);
  const cardBottom = usePagerClearance(running && isMinimized);

  if (!progress) return null;
  const percent = scanPercentage(model.counts);
  const { current, total } = model.counts;

  if (running && isMinimized) {
    return (
      <div
        data-testid="scan-card"
        className="fixed right-5 z-[60] w-80 rounded-xl border p-3 shadow-xl"
        style={{ bottom: cardBottom, backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
      >
        <div className="flex items-center justify-between">
          <span className="text-sm font-medium">扫描曲库中...</span>
          <div className="flex gap-1">
            <IconButton title="恢复窗口" onClick={onMinimize} hoverBg={config.hoverBg}>
              <Maximize2 size={14} aria-hidden="true" />
            </IconButton>
            <IconButton title="取消扫描" onClick={onCancel} hoverBg={config.hoverBg}>
              <X size={14} aria-hidden="true" />
            </IconButton>
          </div>
        </div>
        <div className="mt-2 flex justify-between text-xs" style={{ color: config.textSecondary }}>
          <span>
            {current} / {total}
          </span>
          <span>{percent}%</span>
        </div>
        <ProgressBar percent={percent} height="h-1" />
        {model.currentPath ? (
          <div className="mt-2 truncate text-xs" style={{ color: config.textMuted }} title={model.currentPath}>
            {pathFileName(model.currentPath)}
          </div>
        ) : null}
      </div>
    );
  }

  const message = progress.message ?? "";
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-black/40 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="扫描曲库"
        className="flex max-h-full w-[600px] max-w-[90vw] flex-col rounded-2xl border shadow-xl"
        style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
      >
        <div
          className="flex shrink-0 items-center justify-between border-b px-5 py-4"
          style={{ borderColor: config.borderLight }}
        >
          <h2 className="text-base font-semibold">扫描曲库</h2>
          {running ? (
            <div className="flex gap-1">
              <IconButton title="最小化到后台" onClick={onMinimize} hoverBg={config.hoverBg}>
                <Minimize2 size={16} aria-hidden="true" />
              </IconButton>
              <IconButton title="取消扫描" onClick={onCancel} disabled={isCancelling} hoverBg={config.hoverBg}>
                <X size={16} aria-hidden="true" />
              </IconButton>
            </div>
          ) : null}
        </div>
        {/* Only the steps scroll: the end of a finished scan and its button stay in view. */}
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto px-5 py-4 text-sm">
          {total > 0 ? (
            <div>
              <div className="mb-1 flex justify-between">
                <span>总体进度</span>
                <span style={{ color: config.textSecondary }}>
                  {current} / {total} ({percent}%)
                </span>
              </div>
              <ProgressBar percent={percent} height="h-2" />
            </div>
          ) : null}
          <ol className="space-y-2">
            {model.steps.map((step, i) => (
              <StepRow key={step.id} step={step} position={i + 1} onExplain={() => setExplainOpen(true)} />
            ))}
          </ol>
          {running && model.currentPath ? (
            <div className="rounded-lg bg-slate-50 p-3 text-slate-700">
              <div className="text-xs font-medium text-slate-500">当前处理</div>
              <div className="truncate">{pathFileName(model.currentPath) || model.currentPath}</div>
              <div className="truncate text-xs text-slate-400">{model.currentPath}</div>
            </div>
          ) : null}
        </div>
        {running ? null : (
          <div className="shrink-0 border-t px-5 text-sm" style={{ borderColor: config.borderLight }}>
            {progress.phase === "complete" ? (
              <div className="flex flex-col items-center gap-2 py-3">
                <div className="text-4xl text-green-600">✓</div>
                <div>{message || "扫描完成"}</div>
                <FooterButton onClick={onCancel}>确定</FooterButton>
              </div>
            ) : null}
            {progress.phase === "error" ? (
              <div className="flex flex-col items-center gap-2 py-3">
                <div className="text-4xl text-red-600">✗</div>
                <div className="max-h-24 overflow-y-auto break-all text-red-700">{message || "扫描失败"}</div>
                {PERMISSION_WORDS.some((w) => message.includes(w)) ? (
                  <div className="w-full rounded-lg border border-amber-200 bg-amber-50 p-3 text-amber-800">
                    <div className="font-medium">权限不足</div>
                    <div className="text-xs">请检查所选文件夹的访问权限，或尝试以管理员身份运行程序。</div>
                  </div>
                ) : null}
                <FooterButton onClick={onCancel}>关闭</FooterButton>
              </div>
            ) : null}
          </div>
        )}
      </div>
      {explainOpen ? <AcoustIdExplanation onClose={() => setExplainOpen(false)} /> : null}
    </div>
  );
}

const STATUS_STYLE: Record<ScanStep["status"], { row: string; mark: string }> = {
  running: { row: "border-blue-300 bg-blue-50 text-blue-900", mark: "bg-blue-500 text-white" },
  completed: { row: "border-green-300 bg-green-50 text-green-900", mark: "bg-green-500 text-white" },
  pending: { row: "border-slate-200 bg-slate-50 text-slate-500", mark: "bg-slate-200 text-slate-500" },
};

function StepRow({ step, position, onExplain }: { step: ScanStep; position: number; onExplain: () => void }) {
  const style = STATUS_STYLE[step.status];
  const mark = step.status === "pending" ? String(position) : step.status === "running" ? "●" : "✓";
  return (
    <li
      data-testid={`scan-step-${step.id}`}
      data-status={step.status}
      className={`flex gap-3 rounded-lg border p-3 ${style.row}`}
    >
      <span
        className={`flex h-6 w-6 shrink-0 items-center justify-center rounded-full text-xs ${style.mark} ${
          step.status === "running" ? "animate-pulse" : ""
        }`}
      >
        {mark}
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex items-center justify-between gap-2">
          <span className="flex items-center gap-1 font-medium">
            {step.label}
            {step.id === "acoustid" ? (
              <button type="button" title="什么是声纹？" className="opacity-60 hover:opacity-100" onClick={onExplain}>
                <Info size={14} aria-hidden="true" />
              </button>
            ) : null}
          </span>
          {step.startTime !== undefined ? (
            <span className="shrink-0 text-xs opacity-70">
              {formatStartTime(step.startTime)}
              {step.endTime !== undefined ? ` (${formatDuration(step.startTime, step.endTime)})` : ""}
            </span>
          ) : null}
        </div>
        {step.description ? <div className="text-xs opacity-70">{step.description}</div> : null}
        {step.message ? <div className="truncate text-xs opacity-80">{step.message}</div> : null}
      </div>
    </li>
  );
}

function ProgressBar({ percent, height }: { percent: number; height: string }) {
  return (
    <div className={`mt-1 w-full overflow-hidden rounded-full bg-slate-200 ${height}`}>
      <div className={`${height} rounded-full bg-blue-500 transition-all`} style={{ width: `${percent}%` }} />
    </div>
  );
}

function IconButton({
  title,
  onClick,
  disabled,
  hoverBg,
  children,
}: {
  title: string;
  onClick: () => void;
  disabled?: boolean;
  hoverBg: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
      className="rounded-md p-1.5 transition-colors hover:bg-(--hover) disabled:opacity-40"
      style={{ ["--hover" as string]: hoverBg }}
    >
      {children}
    </button>
  );
}

function FooterButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="mt-2 rounded-lg bg-blue-500 px-6 py-2 text-white hover:bg-blue-600"
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function AcoustIdExplanation({ onClose }: { onClose: () => void }) {
  return (
    <div className="fixed inset-0 z-[110] flex items-center justify-center bg-black/30 p-4">
      <div
        role="dialog"
        aria-label="什么是声纹？"
        className="w-[480px] max-w-[90vw] rounded-2xl bg-white p-5 text-sm text-slate-700 shadow-xl"
      >
        <div className="mb-3 flex items-center justify-between">
          <h3 className="text-base font-semibold text-slate-900">什么是声纹？</h3>
          <button type="button" aria-label="Close" className="rounded-md p-1 hover:bg-slate-100" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <p>
          <strong>声纹</strong>是音乐内容的"指纹"，通过分析音频波形生成。
        </p>
        <h4 className="mt-3 font-medium">作用：</h4>
        <ul className="list-disc pl-5">
          <li>识别同一首歌的不同版本（如MP3和FLAC）</li>
          <li>发现重复音乐文件</li>
          <li>确保标签数据与音乐内容绑定（而非文件名）</li>
        </ul>
        <h4 className="mt-3 font-medium">特点：</h4>
        <ul className="list-disc pl-5">
          <li>同一首歌的不同格式/码率，声纹相同</li>
          <li>即使修改了文件名，也能识别</li>
          <li>每个音乐文件只需计算一次</li>
        </ul>
        <div className="mt-3 rounded-lg bg-blue-50 p-3">
          <strong>提示：</strong>
          声纹计算需要解码音频文件，可能需要一些时间。计算完成后会自动保存，下次扫描时无需重复计算。
        </div>
        <div className="mt-4 text-right">
          <button
            type="button"
            className="rounded-lg bg-blue-500 px-4 py-1.5 text-white hover:bg-blue-600"
            onClick={onClose}
          >
            知道了
          </button>
        </div>
      </div>
    </div>
  );
}
