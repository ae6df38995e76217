// The page's one transfer run, kept outside the view: closing the view leaves a run going to its
// last item, and the view opened again shows it and reaches it with pause and abort.
import { useSyncExternalStore } from "react";
import type { WifiSyncProgress } from "../foundation/records";
import { failureSummary, runTransfer, type TransferOutcome, type TransferRequest } from "./transferRun";
import type { SyncDirection } from "./wifiFiles";

export interface RunSummary {
  direction: SyncDirection;
  downloaded: number;
  skipped: number;
  lyricMoved: number;
  failed: number;
  total: number;
  deviceName: string;
}

export interface RunState {
  transferring: boolean;
  direction: SyncDirection;
  deviceName: string;
  progress: { current: number; total: number };
  currentFile: string;
  paused: boolean;
  /** The last finished run's summary; none after a cancelled run. */
  summary: RunSummary | null;
}

/** What the open view shows when a run ends: its information and error texts. */
export interface RunEnd {
  info: string | null;
  error: string | null;
}

const idle: RunState = {
  transferring: false,
  direction: "push",
  deviceName: "",
  progress: { current: 0, total: 0 },
  currentFile: "",
  paused: false,
  summary: null,
};

let state: RunState = idle;
let aborted = false;
/** True while a run of this page is going (not a run only known from the service's record). */
let live = false;
const listeners = new Set<() => void>();
let endListener: ((end: RunEnd) => void) | null = null;

function update(patch: Partial<RunState>) {
  state = { ...state, ...patch };
  for (const l of listeners) l();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useRunState(): RunState {
  return useSyncExternalStore(subscribe, () => state);
}

/** The open view's receiver of run ends; null when it closes. */
export function setRunEndListener(listener: ((end: RunEnd) => void) | null) {
  endListener = listener;
}

export function isRunLive(): boolean {
  return live;
}

export function closeSummary() {
  update({ summary: null });
}

export function togglePause(): boolean {
  update({ paused: !state.paused });
  return state.paused;
}

/** Ends the run after its current file; a run only known from the service's record ends at once. */
export function abortRun() {
  aborted = true;
  update({ paused: false });
  if (!live && state.transferring) {
    update({ transferring: false, currentFile: "" });
    endListener?.({ info: "同步已取消", error: null });
  }
}

/** Shows a run that the service reports as going on, when this page has none of its own. */
export function showReportedRun(p: WifiSyncProgress) {
  if (live) return;
  const direction: SyncDirection = p.direction === "pull" ? "pull" : "push";
  update({
    transferring: true,
    direction,
    deviceName: p.deviceName,
    progress: { current: p.completed, total: p.total },
    currentFile: p.currentFile,
    paused: false,
  });
}

/** Runs one transfer; `onReceivedPull` is started after a pull that received a file. */
export async function startRun(request: TransferRequest, onReceivedPull: () => void): Promise<TransferOutcome | null> {
  if (live) return null;
  live = true;
  aborted = false;
  const { direction, device } = request;
  update({
    transferring: true,
    direction,
    deviceName: device.name,
    progress: { current: 0, total: request.items.length },
    currentFile: "",
    paused: false,
    summary: null,
  });
  let outcome: TransferOutcome;
  try {
    outcome = await runTransfer(
      request,
      { isAborted: () => aborted, isPaused: () => state.paused },
      { onProgress: (progress) => update({ progress }), onCurrentFile: (currentFile) => update({ currentFile }) },
    );
  } finally {
    live = false;
    update({ transferring: false, currentFile: "", paused: false });
  }
  if (direction === "pull" && outcome.received > 0) onReceivedPull();
  update({
    summary: outcome.aborted
      ? null
      : {
          direction,
          downloaded: outcome.received,
          skipped: outcome.skipped,
          lyricMoved: outcome.lyricMoved,
          failed: outcome.failures.length,
          total: outcome.total,
          deviceName: device.name,
        },
  });
  endListener?.({ info: outcome.aborted ? "同步已取消" : null, error: failureSummary(outcome) });
  return outcome;
}
