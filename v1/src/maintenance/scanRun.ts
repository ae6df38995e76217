// The scan run as the page follows it: the last progress record, the panel's step model built from
// every record in arrival order, and the cancel and minimise flags.
import { isScanning, scanErrorRecord, scanStartRecord, type ScanProgressRecord } from "../foundation/records";
import { applyScanProgress, initialScanModel, type ScanPanelModel } from "./scanSteps";

export interface ScanRunState {
  /** The last record: an event as it came, or the page's own start or error record; null when idle. */
  progress: ScanProgressRecord | null;
  /** The five steps, counts and current path, fed by each record once. */
  panel: ScanPanelModel;
  isCancelling: boolean;
  isMinimized: boolean;
}

export type ScanRunAction =
  | { type: "started"; now: number }
  /** One `scan_detail_progress` event; `shrink` is set on the run's first "acoustid" event. */
  | { type: "progress"; record: ScanProgressRecord; now: number; shrink: boolean }
  | { type: "failed"; message: string; now: number }
  | { type: "cancelling" }
  | { type: "closed" }
  | { type: "toggleMinimized" };

export const IDLE_SCAN: ScanRunState = {
  progress: null,
  panel: initialScanModel(),
  isCancelling: false,
  isMinimized: false,
};

function withRecord(state: ScanRunState, record: ScanProgressRecord, now: number): ScanRunState {
  return { ...state, progress: record, panel: applyScanProgress(state.panel, record, now) };
}

export function scanRunReducer(state: ScanRunState, action: ScanRunAction): ScanRunState {
  switch (action.type) {
    case "started":
      // A new run starts from five pending steps, even over a finished or closing panel.
      return withRecord({ ...IDLE_SCAN, isMinimized: state.isMinimized }, scanStartRecord(), action.now);
    case "progress": {
      const next = withRecord(state, action.record, action.now);
      return action.shrink ? { ...next, isMinimized: true } : next;
    }
    case "failed":
      return withRecord(state, scanErrorRecord(action.message), action.now);
    case "cancelling":
      return { ...state, isCancelling: true };
    case "closed":
      return IDLE_SCAN;
    case "toggleMinimized":
      return { ...state, isMinimized: !state.isMinimized };
  }
}

/** True while the followed run has neither completed nor failed. */
export function scanRunActive(state: ScanRunState): boolean {
  return isScanning(state.progress);
}
