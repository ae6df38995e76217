import { describe, expect, it } from "vitest";
import {
  canWriteTagState,
  gateReducer,
  INITIAL_GATE,
  isCurrentLoad,
  type TagStateGate,
  type TagStateGateEvent,
} from "./tagStateGate";

type Step = TagStateGateEvent | ((g: TagStateGate) => TagStateGateEvent);

function run(steps: Step[]): TagStateGate {
  return steps.reduce<TagStateGate>((g, s) => gateReducer(g, typeof s === "function" ? s(g) : s), INITIAL_GATE);
}

const root = (r: string): TagStateGateEvent => ({ type: "rootChanged", root: r });
const ok =
  (r: string) =>
  (g: TagStateGate): TagStateGateEvent => ({ type: "loadSucceeded", root: r, seq: g.loadSeq });
const fail =
  (r: string) =>
  (g: TagStateGate): TagStateGateEvent => ({ type: "loadFailed", root: r, seq: g.loadSeq });

describe("tag-state write permission", () => {
  it.each<[string, Step[], boolean, boolean]>([
    ["nothing known yet", [], false, false],
    ["settings without a root", [{ type: "noRoot" }], false, true],
    ["root set, load pending", [root("/a")], false, false],
    ["root loaded", [root("/a"), ok("/a")], true, true],
    ["root load failed", [root("/a"), fail("/a")], false, false],
    ["failed load stays withheld after edits", [root("/a"), fail("/a"), fail("/a")], false, false],
    ["switch to a new root withdraws it", [root("/a"), ok("/a"), root("/b")], false, false],
    ["new root loaded", [root("/a"), ok("/a"), root("/b"), ok("/b")], true, true],
    ["root cleared", [root("/a"), ok("/a"), root("")], false, true],
    ["same root again keeps the grant", [root("/a"), ok("/a"), root("/a")], true, true],
    ["root set again after clearing needs a new load", [root("/a"), ok("/a"), root(""), root("/a")], false, false],
  ])("%s", (_name, steps, writable, hydrated) => {
    const g = run(steps);
    expect(canWriteTagState(g)).toBe(writable);
    expect(g.hydrated).toBe(hydrated);
  });

  it("an answer for an earlier root or an earlier load of the same root grants nothing", () => {
    const a = run([root("/a")]);
    const staleSeq = a.loadSeq;
    const b = gateReducer(a, root("/b"));
    expect(isCurrentLoad(b, "/a", staleSeq)).toBe(false);
    expect(canWriteTagState(gateReducer(b, { type: "loadSucceeded", root: "/a", seq: staleSeq }))).toBe(false);
    // Back to /a: the answer of the first /a load is still stale.
    const back = gateReducer(b, root("/a"));
    expect(canWriteTagState(gateReducer(back, { type: "loadSucceeded", root: "/a", seq: staleSeq }))).toBe(false);
    expect(canWriteTagState(gateReducer(back, { type: "loadSucceeded", root: "/a", seq: back.loadSeq }))).toBe(true);
  });
});
