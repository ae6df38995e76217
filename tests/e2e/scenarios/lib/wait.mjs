// Waiting in scenarios: every wait is for a condition (a call's answer, a state of the page, a
// request a fake received), never for time to pass. The deadlines only bound how long a condition
// that never comes holds a run up, so they are minutes: a loaded two-core machine is never failed
// for being slow. A missed deadline names what was awaited; each limit lies above those of the
// waits it holds, so that the innermost stuck wait is the one that fails.

/** One step: a locator, a page condition, a call's answer (also playwright's default here). */
export const STEP_MS = 120_000;
/** A scan of the library folder (fingerprints included) to its answer. */
export const SCAN_MS = 300_000;
/** The test host's start, to its ready line. */
export const HOST_START_MS = STEP_MS;
/** A whole scenario, for one stuck outside any of its own waits (a scenario may ask for more). */
export const SCENARIO_MS = 600_000;

/**
 * Resolves with the first truthy value of `check()` (sync or async), looking again after each
 * macrotask turn; throws naming `what` once `timeout` ms have gone by without one.
 */
export async function waitUntil(check, what, { timeout = STEP_MS } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/**
 * page.waitForFunction with a failure that names `what` (and, with `detail`, adds what that
 * function reports from the page at the time, such as the values seen so far).
 */
export async function waitInPage(page, what, fn, arg, { timeout = STEP_MS, detail } = {}) {
  try {
    return await page.waitForFunction(fn, arg, { timeout });
  } catch (e) {
    const seen = detail ? `; ${await detail().catch((d) => `(no detail: ${d.message})`)}` : "";
    throw new Error(`waiting for ${what}: ${e.message.split("\n")[0]}${seen}`);
  }
}

/** A promise with its resolve function, for a fake to tell the scenario that something arrived. */
export function signal() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

/** Resolves with `promise`'s value; throws naming `what` if it has not settled within `timeout`. */
export async function within(promise, what, { timeout = STEP_MS } = {}) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}
