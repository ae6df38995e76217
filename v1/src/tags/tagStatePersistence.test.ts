import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import { createDebouncer } from "./debounce";
import { defaultTagState, setTrackTags } from "./tagModel";
import { sendTagState, TagStateSaver, type TagStateWrite } from "./tagStatePersistence";
import { WAIT_MS } from "../testWaits.testutil";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

function saver() {
  const writes: TagStateWrite[] = [];
  return { writes, s: new TagStateSaver((w) => writes.push(w)) };
}

describe("debouncer", () => {
  it("runs once with the last value after the delay; cancel and flush", () => {
    const runs: number[] = [];
    const d = createDebouncer<number>(100, (v) => runs.push(v));
    d.schedule(1);
    vi.advanceTimersByTime(99);
    d.schedule(2);
    vi.advanceTimersByTime(99);
    expect(runs).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(runs).toEqual([2]);
    d.schedule(3);
    d.cancel();
    vi.advanceTimersByTime(500);
    d.schedule(4);
    expect(d.pending).toBe(true);
    d.flush();
    expect(runs).toEqual([2, 4]);
    expect(d.pending).toBe(false);
  });
});

describe("tag state saving", () => {
  it("writes a burst of ten edits once, 350 ms after the last", () => {
    const { writes, s } = saver();
    let doc = defaultTagState();
    s.update({ libraryRoot: "/lib", hydrated: true, state: doc });
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(300);
      doc = setTrackTags(doc, { id: `t${i}`, acoustId: "" }, ["mood:happy"]);
      s.update({ libraryRoot: "/lib", hydrated: true, state: doc });
    }
    vi.advanceTimersByTime(349);
    expect(writes).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(writes).toEqual([{ libraryRoot: "/lib", state: doc }]);
  });

  it("writes nothing before the root's load succeeded, then the held document once", () => {
    const { writes, s } = saver();
    const doc = defaultTagState();
    s.update({ libraryRoot: "", hydrated: true, state: doc });
    s.update({ libraryRoot: "/lib", hydrated: false, state: doc });
    const edited = setTrackTags(doc, { id: "t", acoustId: "" }, ["a"]);
    s.update({ libraryRoot: "/lib", hydrated: false, state: edited });
    vi.advanceTimersByTime(1000);
    expect(writes).toHaveLength(0);
    s.update({ libraryRoot: "/lib", hydrated: true, state: edited });
    vi.advanceTimersByTime(350);
    expect(writes).toEqual([{ libraryRoot: "/lib", state: edited }]);
    // Re-rendering with the same inputs writes nothing more.
    s.update({ libraryRoot: "/lib", hydrated: true, state: edited });
    vi.advanceTimersByTime(1000);
    expect(writes).toHaveLength(1);
  });

  it("never writes one library's pending document into another library", () => {
    const { writes, s } = saver();
    const a = defaultTagState();
    s.update({ libraryRoot: "/a", hydrated: true, state: a });
    const edited = setTrackTags(a, { id: "t", acoustId: "" }, ["x"]);
    s.update({ libraryRoot: "/a", hydrated: true, state: edited });
    vi.advanceTimersByTime(100);
    // The shell switches root; its hydrated flag may still be the old root's for a while.
    s.update({ libraryRoot: "/b", hydrated: true, state: edited });
    vi.advanceTimersByTime(1000);
    expect(writes).toEqual([]);
    s.update({ libraryRoot: "/b", hydrated: false, state: edited });
    vi.advanceTimersByTime(1000);
    expect(writes).toEqual([]);
    // A failed load of /b keeps writing withheld whatever changes.
    const later = setTrackTags(edited, { id: "u", acoustId: "" }, ["y"]);
    s.update({ libraryRoot: "/b", hydrated: false, state: later });
    vi.advanceTimersByTime(1000);
    expect(writes).toEqual([]);
    // Once /b has been read, the held document goes there once.
    s.update({ libraryRoot: "/b", hydrated: true, state: later });
    vi.advanceTimersByTime(350);
    expect(writes).toEqual([{ libraryRoot: "/b", state: later }]);
  });

  it("does not take a root set after a start without root as read before its load", () => {
    const { writes, s } = saver();
    const doc = defaultTagState();
    s.update({ libraryRoot: "", hydrated: true, state: doc });
    s.update({ libraryRoot: "/a", hydrated: true, state: doc });
    vi.advanceTimersByTime(1000);
    expect(writes).toEqual([]);
    s.update({ libraryRoot: "/a", hydrated: false, state: doc });
    s.update({ libraryRoot: "/a", hydrated: true, state: doc });
    vi.advanceTimersByTime(350);
    expect(writes).toEqual([{ libraryRoot: "/a", state: doc }]);
  });

  it("sends the whole document through write_tag_state and only logs a failure", async () => {
    vi.useRealTimers();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const host = installFakeHost({
      write_tag_state: () => {
        throw "disk full";
      },
    });
    const state = { ...defaultTagState(), trackStories: { k: "story" } };
    sendTagState({ libraryRoot: "/lib", state });
    await vi.waitFor(() => expect(err).toHaveBeenCalled(), { timeout: WAIT_MS });
    expect(host.calls).toEqual([{ cmd: "write_tag_state", args: { libraryRoot: "/lib", state } }]);
    expect(log.mock.calls[0][0]).toBe("[DEBUG] writeTagState:");
    expect(log.mock.calls[0][1]).toMatchObject({ libraryRoot: "/lib", storyKeys: ["k"], stories: { k: "story" } });
    expect(err.mock.calls[0]).toContain("disk full");
  });
});
