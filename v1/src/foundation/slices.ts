// Long page work split into timer slices, so that frames keep being painted between them.
// Runs on the page thread; the work itself decides how much one slice does.

/** Longest work of one slice in ms: half a 60 Hz frame, leaving the other half to the page. */
export const SLICE_MS = 8;

/**
 * Calls `step` with the slice budget in one timer task after the other until it returns true.
 * Returns a function that stops the remaining slices.
 */
export function runInSlices(step: (budgetMs: number) => boolean, budgetMs = SLICE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const next = () => {
    timer = step(budgetMs) ? undefined : setTimeout(next, 0);
  };
  timer = setTimeout(next, 0);
  return () => clearTimeout(timer);
}
