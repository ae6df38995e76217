import { afterEach, describe, expect, it, vi } from "vitest";
import type { LibraryStateV2 } from "../foundation/records";
import {
  defaultTagState,
  getTrackTagIds,
  getTrackTags,
  newGroupId,
  newTagId,
  normalizeTagState,
  paletteColor,
  PALETTE_NAMES,
  removeTagEverywhere,
  resolveTagColor,
  resolveTargetKey,
  setTrackTags,
  tagIndex,
} from "./tagModel";

afterEach(() => vi.restoreAllMocks());

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function doc(assignments: Record<string, string[]> = {}): LibraryStateV2 {
  return {
    version: 2,
    tagGroups: [
      { id: "g2", name: "B", order: 2, color: "Blue", tags: [{ id: "b1", groupId: "g2", name: "b1" }] },
      {
        id: "g1",
        name: "A",
        order: 1,
        color: "slate",
        tags: [
          { id: "a1", groupId: "g1", name: "a1", color: "#123456" },
          { id: "a2", groupId: "g1", name: "a2" },
        ],
      },
    ],
    audioAssignments: assignments,
    trackStories: {},
  };
}

describe("default document", () => {
  it("holds the seven preset groups with 47 slate tags, AI use on", () => {
    const d = defaultTagState();
    expect(d.version).toBe(2);
    expect(d.tagGroups.map((g) => [g.id, g.order])).toEqual([
      ["group:mood", 1],
      ["group:scene", 2],
      ["group:genre", 3],
      ["group:vocal", 4],
      ["group:language", 5],
      ["group:instrument", 6],
      ["group:version", 7],
    ]);
    const tags = d.tagGroups.flatMap((g) => g.tags);
    expect(tags).toHaveLength(47);
    expect(d.tagGroups.every((g) => g.color === "slate" && g.aiEnabled === true && g.aiDescription === undefined)).toBe(
      true,
    );
    expect(tags.every((t) => t.color === undefined && t.id.startsWith(t.groupId.slice("group:".length) + ":"))).toBe(
      true,
    );
    expect(tags.find((t) => t.id === "genre:rnb")?.name).toBe("R&B");
    expect([d.audioAssignments, d.trackStories, d.trackListFields, d.autoTagRules]).toEqual([{}, {}, [], []]);
    // Fresh objects: changing one default does not reach the next.
    d.tagGroups[0].tags.pop();
    expect(defaultTagState().tagGroups[0].tags).toHaveLength(8);
  });

  it("has the 22 palette names", () => {
    expect(PALETTE_NAMES).toHaveLength(22);
  });
});

describe("ids and keys", () => {
  it("makes group and tag ids from random version-4 UUIDs", () => {
    const g = newGroupId();
    expect(g.slice(6)).toMatch(UUID);
    expect(g.startsWith("group:")).toBe(true);
    const t = newTagId("group:mood");
    expect(t.startsWith("group:mood:tag:")).toBe(true);
    expect(t.slice("group:mood:tag:".length)).toMatch(UUID);
    expect(newGroupId()).not.toBe(g);
  });

  it.each([
    [undefined, undefined],
    [null, undefined],
    ["", undefined],
    ["k", "k"],
    [{ id: "i", acoustId: "a" }, "a"],
    [{ id: "i", acoustId: "" }, "i"],
    [{ id: "", acoustId: "" }, undefined],
  ])("resolveTargetKey(%o) = %o", (source, key) => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    expect(resolveTargetKey(source)).toBe(key);
    const fromTrack = typeof source === "object" && source !== null && key !== undefined;
    expect(log.mock.calls.some((c) => c[0] === "[DEBUG] resolveTargetKey:")).toBe(fromTrack);
  });
});

describe("normalizeTagState", () => {
  it("sorts groups by order, keeping stored order among equals, without touching the input", () => {
    const input = doc();
    input.tagGroups.push({ id: "g0", name: "Z", order: 1, color: "red", tags: [] });
    const out = normalizeTagState(input);
    expect(out.tagGroups.map((g) => g.id)).toEqual(["g1", "g0", "g2"]);
    expect(input.tagGroups.map((g) => g.id)).toEqual(["g2", "g1", "g0"]);
  });
});

describe("assignments", () => {
  const t1 = { id: "t1", acoustId: "" };
  const shared = { id: "x", acoustId: "ac" };

  it.each([
    ["repeats removed, first kept", {}, ["a", "b", "a"], { t1: ["a", "b"] }],
    ["replaces the list", { t1: ["b1"] }, ["a2"], { t1: ["a2"] }],
    ["empty list removes the entry", { t1: ["a"] }, [], {}],
    ["empty list on no entry", { other: ["a"] }, [], { other: ["a"] }],
  ])("setTrackTags: %s", (_n, before, ids, after) => {
    const d = doc(before);
    const frozen = JSON.stringify(d);
    const next = setTrackTags(d, t1, ids);
    expect(next.audioAssignments).toEqual(after);
    expect(JSON.stringify(d)).toBe(frozen);
    expect(next.tagGroups).toBe(d.tagGroups);
  });

  it("leaves the document unchanged for a track without a key", () => {
    const d = doc();
    expect(setTrackTags(d, { id: "", acoustId: "" }, ["a1"])).toBe(d);
    expect(getTrackTagIds(d, { id: "", acoustId: "" })).toEqual([]);
    expect(getTrackTags(d, { id: "", acoustId: "" })).toEqual([]);
  });

  it("files tracks with one acoustic id under one list", () => {
    const d = setTrackTags(doc(), shared, ["a1"]);
    expect(getTrackTagIds(d, { id: "other-file", acoustId: "ac" })).toEqual(["a1"]);
    expect(getTrackTagIds(d, { id: "x", acoustId: "" })).toEqual([]);
  });

  it("orders tags by group order, assignment order within a group, skipping unknown ids", () => {
    const d = doc({ t1: ["b1", "gone", "a2", "a1"] });
    expect(getTrackTags(d, t1).map((t) => t.tag.id)).toEqual(["a2", "a1", "b1"]);
    expect(getTrackTags(d, t1)[2].group.id).toBe("g2");
  });

  it("indexes every tag with its group", () => {
    const index = tagIndex(doc());
    expect([...index.keys()].sort()).toEqual(["a1", "a2", "b1"]);
    expect(index.get("a2")?.group.name).toBe("A");
  });

  it.each([
    ["only tag removes the entry", { t1: ["a1"], t2: ["a1", "b1"] }, { t2: ["b1"] }],
    ["already empty lists go too", { t1: [], t2: ["b1"] }, { t2: ["b1"] }],
    ["untouched lists are shared", { t2: ["b1"] }, { t2: ["b1"] }],
  ])("removeTagEverywhere: %s", (_n, before, after) => {
    const d = doc(before);
    const next = removeTagEverywhere(d, "a1");
    expect(next.audioAssignments).toEqual(after);
    // Lists without the id are shared, not copied.
    if (!d.audioAssignments.t2.includes("a1")) expect(next.audioAssignments.t2).toBe(d.audioAssignments.t2);
  });
});

describe("colours", () => {
  it.each([
    ["Blue", "#3b82f6"],
    ["ROSE", "#f43f5e"],
    ["nope", "#64748b"],
    [undefined, "#64748b"],
  ])("paletteColor(%s)", (name, colour) => {
    expect(paletteColor(name)).toBe(colour);
  });

  it.each([
    [undefined, "Blue", "#3b82f6"],
    ["#abcdef", "blue", "#abcdef"],
    ["notacolour", "blue", "#64748b"],
    [null, null, "#64748b"],
    ["teal", undefined, "#14b8a6"],
    [undefined, "#010203", "#010203"],
  ])("resolveTagColor(%s, %s)", (color, fallback, out) => {
    expect(resolveTagColor(color, fallback)).toBe(out);
  });
});
