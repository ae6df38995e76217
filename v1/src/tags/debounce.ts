// A trailing-edge debouncer: each call replaces the pending value and restarts the delay.

export interface Debouncer<T> {
  /** Schedules `run(value)` after the delay, cancelling any pending run. */
  schedule(value: T): void;
  /** Drops the pending run, if any. */
  cancel(): void;
  /** Runs the pending value now, if any. */
  flush(): void;
  readonly pending: boolean;
}

export function createDebouncer<T>(delayMs: number, run: (value: T) => void): Debouncer<T> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let value: T;
  const fire = () => {
    timer = null;
    run(value);
  };
  return {
    schedule(next: T) {
      value = next;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(fire, delayMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
    flush() {
      if (timer === null) return;
      clearTimeout(timer);
      fire();
    },
    get pending() {
      return timer !== null;
    },
  };
}
