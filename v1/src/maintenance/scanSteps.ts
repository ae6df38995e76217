// The scan panel's model: five fixed steps driven by the sequence of progress records.
import type { ScanProgressRecord } from "../foundation/records";

/** A progress object as the panel reads it: counts read as 0, path and message as none when absent. */
export type ScanProgressInput = Pick<ScanProgressRecord, "phase"> & Partial<Omit<ScanProgressRecord, "phase">>;

export type StepId = "start" | "listing" | "fingerprint" | "acoustid" | "complete";
export type StepStatus = "pending" | "running" | "completed";

export interface ScanStep {
  id: StepId;
  label: string;
  description?: string;
  status: StepStatus;
  startTime?: number;
  endTime?: number;
  message?: string;
}

export interface ScanPanelModel {
  steps: ScanStep[];
  /** Phase -> the time its step first went from pending to running. */
  startTimes: Partial<Record<StepId, number>>;
  /** The last non-empty path received. */
  currentPath: string;
  /** {current, total} of the last record whose total was above 0. */
  counts: { current: number; total: number };
}

const STEP_DEFS: readonly Pick<ScanStep, "id" | "label" | "description">[] = [
  { id: "start", label: "准备扫描" },
  { id: "listing", label: "发现文件", description: "遍历目录并读取元数据" },
  { id: "fingerprint", label: "计算文件指纹", description: "生成文件唯一标识" },
  { id: "acoustid", label: "计算声纹", description: "识别音乐内容" },
  { id: "complete", label: "完成" },
];

export function initialScanModel(): ScanPanelModel {
  return {
    steps: STEP_DEFS.map((d) => ({ ...d, status: "pending" as const })),
    startTimes: {},
    currentPath: "",
    counts: { current: 0, total: 0 },
  };
}

/** Applies one progress record; `now` stands in for a missing timestamp. */
export function applyScanProgress(model: ScanPanelModel, p: ScanProgressInput, now: number): ScanPanelModel {
  const t = typeof p.timestamp === "number" ? p.timestamp : now;
  const startTimes = { ...model.startTimes };
  let steps = model.steps.map((s) => ({ ...s }));
  const index = steps.findIndex((s) => s.id === p.phase);
  if (index >= 0) {
    const step = steps[index];
    if (step.status === "pending") startTimes[step.id] = t;
    step.status = "running";
    step.startTime = startTimes[step.id] ?? t;
    step.message = p.message ? p.message : undefined;
    for (let i = 0; i < index; i++) {
      if (steps[i].status !== "completed") steps[i] = { ...steps[i], status: "completed", endTime: t };
    }
  }
  if (p.phase === "complete") {
    steps = steps.map((s) => (s.id === "complete" ? { ...s, status: "completed", endTime: t } : s));
  }
  if (p.phase === "complete" || p.phase === "error") {
    steps = steps.map((s, i) => (i < 4 && s.status === "running" ? { ...s, status: "completed", endTime: t } : s));
  }
  const total = p.total ?? 0;
  return {
    steps,
    startTimes,
    currentPath: p.path ? p.path : model.currentPath,
    counts: total > 0 ? { current: p.current ?? 0, total } : model.counts,
  };
}

export function scanPercentage(counts: { current: number; total: number }): number {
  if (counts.total === 0) return 0;
  return Math.min(100, Math.round((counts.current / counts.total) * 100));
}

/** The local time of day as HH:MM:SS, 24-hour. */
export function formatStartTime(ms: number): string {
  return new Date(ms).toLocaleTimeString("zh-CN", {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hour12: false,
  });
}

export function formatDuration(start: number, end: number): string {
  const s = Math.round((end - start) / 1000);
  if (s < 60) return `${s}秒`;
  return `${Math.floor(s / 60)}分${s % 60}秒`;
}

/** The text after the last "/". */
export function pathFileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
