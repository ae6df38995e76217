import { describe, expect, it } from "vitest";
import type { LibraryStateV2 } from "../foundation/records";
import { applyBatch, carriedTagCount, clearAll, clickTag, coverage, startBatch } from "./batchTag";

const doc = (assignments: Record<string, string[]>): LibraryStateV2 => ({
  version: 2,
  tagGroups: [],
  audioAssignments: assignments,
});
const t1 = { id: "1", acoustId: "" };
const t2 = { id: "2", acoustId: "" };

describe("batch tagging", () => {
  it("a tag one of two tracks has: added to both, then removed from both", () => {
    const d = doc({ "1": ["T", "U"] });
    let s = startBatch(d, [t1, t2]);
    expect(coverage(s, "T")).toBe("some");
    expect(carriedTagCount(s)).toBe(2);
    s = clickTag(s, "T");
    expect(coverage(s, "T")).toBe("all");
    expect(applyBatch(d, [t1, t2], s).audioAssignments).toEqual({ "1": ["T", "U"], "2": ["T"] });
    s = clickTag(s, "T");
    expect(coverage(s, "T")).toBe("none");
    expect(applyBatch(d, [t1, t2], s).audioAssignments).toEqual({ "1": ["U"] });
  });

  it("adds come after the kept tags in the order they were first changed", () => {
    const d = doc({ "1": ["A", "B"] });
    let s = startBatch(d, [t1, t2]);
    for (const id of ["Y", "X", "Y", "Y"]) s = clickTag(s, id);
    expect(applyBatch(d, [t1, t2], s).audioAssignments).toEqual({ "1": ["A", "B", "Y", "X"], "2": ["Y", "X"] });
  });

  it("clearing all removes exactly the tags the tracks had at opening", () => {
    const d = doc({ "1": ["A"], "2": ["B", "A"], other: ["A"] });
    const s = clearAll(startBatch(d, [t1, t2]));
    expect(carriedTagCount(s)).toBe(0);
    expect(applyBatch(d, [t1, t2], s).audioAssignments).toEqual({ other: ["A"] });
  });

  it("nothing pending leaves the document as it is", () => {
    const d = doc({ "1": ["A"] });
    expect(applyBatch(d, [t1], startBatch(d, [t1]))).toBe(d);
  });
});
