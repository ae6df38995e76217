import { describe, expect, it } from "vitest";
import type { DuplicateGroup, TrackV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import {
  deselectAll,
  filesToDelete,
  isGroupSelected,
  savedBytes,
  selectSuggested,
  tagMergeMap,
  toggleGroup,
} from "./duplicateSelection";

function group(id: string, tracks: TrackV2[], best: number): DuplicateGroup {
  return { groupId: id, dupType: "certain", reason: "fileHash", similarity: null, tracks, bestQualityIndex: best };
}

const a1 = track("a1.mp3", { acoustId: "ka", size: 100 });
const a2 = track("a2.mp3", { acoustId: "ka2", size: 200 });
const a3 = track("a3.mp3", { acoustId: "ka3", size: 300 });
const b1 = track("b1.flac", { acoustId: "", size: 400 });
const b2 = track("b2.mp3", { acoustId: "kb2", size: 500 });
const groups = [group("A", [a1, a2, a3], 1), group("B", [b1, b2], 0)];

describe("selection over the tab's groups", () => {
  it("suggests every copy but the recommended one and keeps what was selected", () => {
    const picked = selectSuggested(new Set(["/other"]), groups);
    expect([...picked].sort()).toEqual(["/other", a1.absPath, a3.absPath, b2.absPath].sort());
    expect(filesToDelete(picked, groups)).toEqual([a1.absPath, a3.absPath, b2.absPath]);
    expect(savedBytes(picked, groups)).toBe(900);
    expect([...deselectAll(picked, groups)]).toEqual(["/other"]);
  });

  it("suggests nothing for a group whose recommended index is outside its tracks", () => {
    expect(selectSuggested(new Set(), [group("C", [a1, a2], 4)]).size).toBe(0);
  });

  it("toggles a group to the opposite of its state", () => {
    const some = new Set([a1.absPath]);
    const all = toggleGroup(some, groups[0]);
    expect(isGroupSelected(all, groups[0])).toBe(true);
    expect(toggleGroup(all, groups[0]).size).toBe(0);
  });

  it.each<[string, string[], Record<string, string>]>([
    [
      "selected copies map to the kept acoustic id",
      [a1.absPath, a3.absPath],
      { [a1.absPath]: "ka2", [a3.absPath]: "ka2" },
    ],
    ["the recommended copy itself adds no entry", [a2.absPath], {}],
    ["a recommended copy without an acoustic id adds nothing", [b2.absPath], {}],
    ["unselected copies add nothing", [], {}],
  ])("merge map: %s", (_, selected, map) => {
    expect(tagMergeMap(new Set(selected), groups)).toEqual(map);
  });
});
