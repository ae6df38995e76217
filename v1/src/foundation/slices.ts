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

/**
 * Long work written as a generator that yields wherever it may stop: `runSteps` runs it in slices
 * (runInSlices) and calls `done` with its result after the last one; the function it returns
 * stops the remaining slices. `finishSteps` runs it to its end at once.
 */
export function runSteps<R>(
  steps: Generator<void, R, void>,
  done: (result: R) => void,
  budgetMs = SLICE_MS,
): () => void {
  return runInSlices((ms) => {
    const end = performance.now() + ms;
    do {
      const r = steps.next();
      if (r.done) {
        done(r.value);
        return true;
      }
    } while (performance.now() < end);
    return false;
  }, budgetMs);
}

export function finishSteps<R>(steps: Generator<void, R, void>): R {
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}
