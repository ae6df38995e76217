import { describe, expect, it } from "vitest";
import type { ScanProgressRecord } from "../foundation/records";
import { IDLE_SCAN, scanRunActive, scanRunReducer, type ScanRunAction } from "./scanRun";

const rec = (phase: ScanProgressRecord["phase"], current = 0, total = 0): ScanProgressRecord => ({
  phase,
  current,
  total,
  path: null,
  message: `${phase} ${current}/${total}`,
  timestamp: current + 1,
});
const run = (...actions: ScanRunAction[]) => actions.reduce(scanRunReducer, IDLE_SCAN);
const steps = (s: ReturnType<typeof run>) => s.panel.steps.map((x) => x.status[0]).join("");

describe("scan run", () => {
  it("applies every event once, in order, and shrinks only when asked", () => {
    const s = run(
      { type: "started", now: 0 },
      { type: "progress", record: rec("listing", 2, 2), now: 0, shrink: false },
      { type: "progress", record: rec("fingerprint", 2, 2), now: 0, shrink: false },
      { type: "progress", record: rec("acoustid", 0, 2), now: 0, shrink: true },
      { type: "progress", record: rec("acoustid", 1, 2), now: 0, shrink: false },
    );
    expect(steps(s)).toBe("cccrp");
    expect(s.panel.steps[2].message).toBe("fingerprint 2/2");
    expect(s.panel.counts).toEqual({ current: 1, total: 2 });
    expect(s.isMinimized).toBe(true);
    expect(scanRunActive(s)).toBe(true);
  });

  it("a failure ends the run; closing and a new start begin from five pending steps", () => {
    const failed = run({ type: "started", now: 0 }, { type: "failed", message: "x", now: 1 });
    expect(failed.progress?.phase).toBe("error");
    expect(scanRunActive(failed)).toBe(false);
    const cancelling = scanRunReducer(failed, { type: "cancelling" });
    expect(cancelling.isCancelling).toBe(true);
    expect(scanRunReducer(cancelling, { type: "closed" })).toBe(IDLE_SCAN);
    const again = scanRunReducer(failed, { type: "started", now: 2 });
    expect(steps(again)).toBe("crppp");
    expect(again.isCancelling).toBe(false);
  });
});
