// The scan run: starts a scan with progress, feeds every event to the run's reducer in arrival
// order, shrinks the panel at the first acoustic-id event while the cached tracks are shown, and
// cancels (detaches) or closes the panel.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { failureText, loadLibraryCache, scanWithProgress } from "../foundation/commands";
import { isScanning, type LibraryCacheV2, type ScanOutcome } from "../foundation/records";
import { IDLE_SCAN, scanRunReducer, type ScanRunState } from "./scanRun";

export const CANCEL_CLOSE_MS = 500;

/** Refused while an earlier scan call (also a detached one) has not settled. */
export const SCAN_BUSY_TEXT = "已有扫描正在进行，请稍后再试";

export interface ScanRunDeps {
  showToast: (text: string, delayMs?: number) => void;
  /** The library root now; a result for another root is dropped. */
  currentRoot: () => string;
  /** The cache read when the acoustic-id stage begins, with at least one track. */
  onCachedTracks: (cache: LibraryCacheV2) => void;
  /** The scan's answer for the current root. */
  onScanned: (outcome: ScanOutcome) => void;
}

export interface ScanRun {
  state: ScanRunState;
  isScanning: boolean;
  runLibraryScan: (root: string) => void;
  cancelScan: () => void;
  toggleMinimized: () => void;
}

export function useScanRun({ showToast, currentRoot, onCachedTracks, onScanned }: ScanRunDeps): ScanRun {
  const [state, dispatch] = useReducer(scanRunReducer, IDLE_SCAN);
  const stateRef = useRef(state);
  stateRef.current = state;
  const deps = useRef({ showToast, currentRoot, onCachedTracks, onScanned });
  deps.current = { showToast, currentRoot, onCachedTracks, onScanned };

  const alive = useRef(true);
  // The run the page follows (its cancellation token) and whether any scan call is unsettled.
  const run = useRef<AbortController | null>(null);
  const pending = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      run.current?.abort();
    };
  }, []);

  const runLibraryScan = useCallback((root: string) => {
    const d = deps.current;
    if (pending.current) {
      d.showToast(SCAN_BUSY_TEXT, 2000);
      return;
    }
    pending.current = true;
    const token = new AbortController();
    run.current = token;
    const { signal } = token;
    let earlyRefreshDone = false;
    // Set once the run's own result is in the list: the early refresh reads the checkpoint the
    // scan wrote before its acoustic stage, so an answer of it that comes later is older than the
    // result (its tracks lack the acoustic ids the tags are filed under) and is dropped.
    let resultShown = false;
    dispatch({ type: "started", now: Date.now() });

    const followed = () => !signal.aborted && alive.current;
    const forCurrentRoot = () => deps.current.currentRoot() === root;

    scanWithProgress(root, signal, (record) => {
      if (!followed()) return;
      const shrink = record.phase === "acoustid" && !earlyRefreshDone;
      dispatch({ type: "progress", record, now: Date.now(), shrink });
      if (!shrink) return;
      earlyRefreshDone = true;
      loadLibraryCache(root).then(
        (cache) => {
          if (!followed() || !forCurrentRoot() || resultShown) return;
          if (cache && Array.isArray(cache.tracks) && cache.tracks.length > 0) deps.current.onCachedTracks(cache);
        },
        () => {},
      );
    })
      .then(
        (outcome) => {
          if (!alive.current) return;
          if (signal.aborted) {
            deps.current.showToast("扫描已取消", 2500);
            return;
          }
          if (!forCurrentRoot()) {
            console.warn("扫描结果已丢弃：曲库目录已更改", root);
            return;
          }
          resultShown = true;
          deps.current.onScanned(outcome);
        },
        (failure: unknown) => {
          if (!alive.current) return;
          if (signal.aborted) {
            deps.current.showToast("扫描已取消", 2500);
            return;
          }
          const message = failureText(failure);
          dispatch({ type: "failed", message, now: Date.now() });
          deps.current.showToast(`扫描失败: ${message}`, 3000);
        },
      )
      .finally(() => {
        pending.current = false;
      });
  }, []);

  const cancelScan = useCallback(() => {
    const p = stateRef.current.progress;
    const running = isScanning(p);
    if (running) {
      const text = [
        "确定要取消扫描吗？",
        `已处理 ${p?.current ?? 0} / ${p?.total ?? 0} 个文件`,
        "已处理的数据会自动保存，下次扫描时会继续。",
      ].join("\n\n");
      if (!window.confirm(text)) return;
    }
    const token = run.current;
    dispatch({ type: "cancelling" });
    // Closing a finished run's panel only closes it: after "complete" the host still writes the
    // cache and answers, and that answer must land in the list, not be dropped as cancelled.
    if (running) token?.abort();
    setTimeout(() => {
      // A newer run started meanwhile keeps its panel.
      if (!alive.current || run.current !== token) return;
      dispatch({ type: "closed" });
    }, CANCEL_CLOSE_MS);
  }, []);

  const toggleMinimized = useCallback(() => dispatch({ type: "toggleMinimized" }), []);

  return { state, isScanning: isScanning(state.progress), runLibraryScan, cancelScan, toggleMinimized };
}
