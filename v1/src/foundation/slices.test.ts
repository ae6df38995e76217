import { afterEach, describe, expect, it, vi } from "vitest";
import { runInSlices } from "./slices";

describe("runInSlices", () => {
  afterEach(() => vi.useRealTimers());

  it("runs one step per timer task until a step reports done, and not after a stop", () => {
    vi.useFakeTimers();
    const budgets: number[] = [];
    runInSlices((ms) => budgets.push(ms) === 3, 4);
    expect(budgets).toEqual([]);
    vi.advanceTimersToNextTimer();
    expect(budgets).toEqual([4]);
    vi.runAllTimers();
    expect(budgets).toEqual([4, 4, 4]);

    let steps = 0;
    const stop = runInSlices(() => ++steps > 10);
    vi.advanceTimersToNextTimer();
    vi.advanceTimersToNextTimer();
    stop();
    vi.runAllTimers();
    expect(steps).toBe(2);
  });
});
