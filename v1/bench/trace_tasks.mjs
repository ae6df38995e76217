// The page's main-thread tasks in a Chromium trace, for the page benchmarks (node side). Each task
// comes with its wall time and the main thread's CPU time in it: on a loaded machine the wall time
// is mostly the thread waiting to be run, and the CPU time is what the page's own work took.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const CATEGORIES = ["devtools.timeline", "v8", "blink", "blink.user_timing", "disabled-by-default-devtools.timeline"];

/** Traces `page` while `run` runs; the trace's events. */
export async function traced(browser, page, run) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "page-trace-"));
  const file = path.join(dir, "trace.json");
  await browser.startTracing(page, { path: file, categories: CATEGORIES });
  try {
    await run();
  } finally {
    await browser.stopTracing();
  }
  const trace = JSON.parse(fs.readFileSync(file, "utf8"));
  fs.rmSync(dir, { recursive: true, force: true });
  return trace.traceEvents ?? trace;
}

/**
 * The main thread's tasks that end after the performance mark `mark` and start within `forMs`
 * after it: {at, ms, cpuMs} in ms from the mark, and for tasks of `longMs` or more `steps`, the
 * costliest trace events inside them as [name, ms] (wall time).
 */
export function tasksAfterMark(events, mark, { forMs = Infinity, longMs = 50 } = {}) {
  const from = events.find((e) => e.name === mark);
  if (!from) throw new Error(`the trace holds no mark "${mark}"`);
  const main = events.filter((e) => e.pid === from.pid && e.tid === from.tid && e.ph === "X");
  const tasks = main.filter((t) => t.name === "RunTask" && t.ts + t.dur > from.ts && t.ts < from.ts + forMs * 1000);
  return tasks.map((t) => {
    const task = { at: (t.ts - from.ts) / 1000, ms: t.dur / 1000, cpuMs: (t.tdur ?? 0) / 1000 };
    if (task.ms < longMs) return task;
    const steps = new Map();
    for (const e of main) {
      if (e === t || e.name === "RunTask" || e.ts < t.ts || e.ts + e.dur > t.ts + t.dur) continue;
      const name = e.name === "FunctionCall" ? `FunctionCall ${e.args?.data?.functionName ?? ""}` : e.name;
      steps.set(name, (steps.get(name) ?? 0) + e.dur / 1000);
    }
    task.steps = [...steps].sort((x, y) => y[1] - x[1]).slice(0, 8);
    return task;
  });
}

/** One line for a long task: when, how long, its CPU time and its costliest steps. */
export function describeTask(task, from) {
  const steps = task.steps.map(([n, ms]) => `${n} ${ms.toFixed(1)}`).join(", ");
  return (
    `task at ${task.at.toFixed(0)} ms after ${from}, ${task.ms.toFixed(1)} ms, ` +
    `main thread CPU ${task.cpuMs.toFixed(1)} ms: ${steps}`
  );
}
