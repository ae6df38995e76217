// The duplicate check's state: the result with its progress, the ignored list, and the actions
// that run the check, reset it and refresh the ignored list.
import { useCallback, useMemo, useState } from "react";
import { failureText, findDuplicatesWithProgress, getIgnoredDuplicates } from "../foundation/commands";
import type { DuplicateCheckProgress, DuplicateCheckResult, IgnoredDuplicate } from "../foundation/records";

export interface DuplicateCheckState {
  result: DuplicateCheckResult | null;
  ignoredList: IgnoredDuplicate[];
  loading: boolean;
  progress: DuplicateCheckProgress | null;
  error: string | null;
}

export interface DuplicateCheckActions {
  startCheck: () => Promise<void>;
  refresh: () => Promise<void>;
  reset: () => void;
  refreshIgnoredList: () => Promise<void>;
  updateResult: (f: (result: DuplicateCheckResult | null) => DuplicateCheckResult | null) => void;
}

const INITIAL: DuplicateCheckState = { result: null, ignoredList: [], loading: false, progress: null, error: null };

export function useDuplicateCheck(): { state: DuplicateCheckState; actions: DuplicateCheckActions } {
  const [state, setState] = useState<DuplicateCheckState>(INITIAL);

  const startCheck = useCallback(async () => {
    setState((s) => ({ ...s, loading: true, error: null, progress: null }));
    try {
      const [result, ignoredList] = await Promise.all([
        findDuplicatesWithProgress((progress) => setState((s) => ({ ...s, progress }))),
        getIgnoredDuplicates(),
      ]);
      setState((s) => ({ ...s, result, ignoredList, loading: false }));
    } catch (e) {
      console.error("[ERROR] 重复检测失败:", e);
      setState((s) => ({ ...s, error: failureText(e), loading: false }));
    }
  }, []);

  const reset = useCallback(() => setState(INITIAL), []);

  const refreshIgnoredList = useCallback(async () => {
    try {
      const ignoredList = await getIgnoredDuplicates();
      setState((s) => ({ ...s, ignoredList }));
    } catch (e) {
      console.error("刷新忽略列表失败:", e);
    }
  }, []);

  const updateResult = useCallback<DuplicateCheckActions["updateResult"]>(
    (f) => setState((s) => ({ ...s, result: f(s.result) })),
    [],
  );

  const actions = useMemo(
    () => ({ startCheck, refresh: startCheck, reset, refreshIgnoredList, updateResult }),
    [startCheck, reset, refreshIgnoredList, updateResult],
  );
  return { state, actions };
}
