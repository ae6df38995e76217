// Test set-up: the waits of Testing Library end only a hang (testWaits.testutil.ts), since the
// suites run beside other work (a loaded two-core machine among them). The test files of a worker share their modules
// (`isolate: false` in vite.config.ts), so each file leaves things as it found them: no rendered
// trees, real timers, no spies, empty storage.
import { afterAll, vi } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { WAIT_MS } from "./testWaits.testutil";

configure({ asyncUtilTimeout: WAIT_MS });

afterAll(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  globalThis.localStorage?.clear();
  globalThis.sessionStorage?.clear();
});
