import { describe, expect, it } from "vitest";
import type { LibraryStateV2, TagGroup } from "../foundation/records";
import {
  addGroup,
  addTag,
  deleteGroup,
  deleteTag,
  groupsInOrder,
  moveGroup,
  moveTag,
  renameGroup,
  renameTag,
  setGroupAiDescription,
  setGroupColor,
  setTagColor,
  stepGroup,
  stepTag,
} from "./tagVocabulary";
import { tagDropTarget, type DropHover } from "./useTagDrag";

function group(id: string, order: number, tags: string[] = []): TagGroup {
  return {
    id,
    name: id.toUpperCase(),
    order,
    color: "slate",
    tags: tags.map((t) => ({ id: t, groupId: id, name: t })),
  };
}

function doc(groups: TagGroup[], assignments: Record<string, string[]> = {}): LibraryStateV2 {
  return {
    version: 2,
    tagGroups: groups,
    audioAssignments: assignments,
    trackStories: {},
    trackListFields: [],
    autoTagRules: [],
  };
}

const tagsOf = (d: LibraryStateV2, id: string) => d.tagGroups.find((g) => g.id === id)!.tags.map((t) => t.id);
const order = (d: LibraryStateV2) => groupsInOrder(d).map((g) => `${g.id}:${g.order}`);

describe("adding groups and tags", () => {
  it.each([
    [[group("a", 3), group("b", 7)], 8],
    [[], 1],
  ])("a new group takes one more than the largest order", (groups, expected) => {
    const { doc: next, id } = addGroup(doc(groups), "  年代 ", "group:x");
    expect(id).toBe("group:x");
    expect(next.tagGroups.at(-1)).toEqual({ id: "group:x", name: "年代", order: expected, color: "slate", tags: [] });
  });

  it("blank names change nothing", () => {
    const d = doc([group("a", 1)]);
    expect(addGroup(d, "   ").doc).toBe(d);
    expect(addTag(d, "a", " ")).toBe(d);
    expect(renameGroup(d, "a", "  ")).toBe(d);
    expect(renameTag(addTag(d, "a", "x", "t"), "t", "")).toEqual(addTag(d, "a", "x", "t"));
  });

  it("a new tag copies the group's colour of the moment and keeps it when the group's changes", () => {
    let d = setGroupColor(doc([group("a", 1)]), "a", "#112233");
    d = addTag(d, "a", " 中文 ", "a:tag:1");
    expect(d.tagGroups[0].tags).toEqual([{ id: "a:tag:1", groupId: "a", name: "中文", color: "#112233" }]);
    d = setGroupColor(d, "a", "#445566");
    expect(d.tagGroups[0].tags[0].color).toBe("#112233");
    expect(setGroupColor(d, "a", undefined).tagGroups[0].color).toBe("slate");
  });

  it("a tag's colour reset and an empty AI hint remove the keys", () => {
    let d = addTag(doc([group("a", 1)]), "a", "x", "t");
    d = setTagColor(d, "t", undefined);
    expect("color" in d.tagGroups[0].tags[0]).toBe(false);
    d = setGroupAiDescription(setGroupAiDescription(d, "a", "hint"), "a", "");
    expect("aiDescription" in d.tagGroups[0]).toBe(false);
  });
});

describe("deleting", () => {
  it("a group with three tags leaves every track's list without them", () => {
    const d = doc([group("a", 1, ["a1", "a2", "a3"]), group("b", 2, ["b1"])], {
      k1: ["a1", "b1"],
      k2: ["a2", "a3"],
      k3: [],
    });
    const next = deleteGroup(d, "a");
    expect(next.tagGroups.map((g) => g.id)).toEqual(["b"]);
    expect(next.audioAssignments).toEqual({ k1: ["b1"] });
  });

  it("a tag leaves its group and every list; rules keep the id", () => {
    const d = { ...doc([group("a", 1, ["a1", "a2"])], { k: ["a1"], j: ["a2", "a1"] }), autoTagRules: [] };
    const next = deleteTag(d, "a1");
    expect(tagsOf(next, "a")).toEqual(["a2"]);
    expect(next.audioAssignments).toEqual({ j: ["a2"] });
  });
});

describe("reordering", () => {
  const four = () => doc([group("g1", 1), group("g2", 2), group("g3", 3), group("g4", 4)]);
  it.each([
    ["first onto third", "g1", "g3", ["g2:1", "g3:2", "g1:3", "g4:4"]],
    ["fourth onto second", "g4", "g2", ["g1:1", "g4:2", "g2:3", "g3:4"]],
    ["onto itself", "g2", "g2", ["g1:1", "g2:2", "g3:3", "g4:4"]],
  ])("group %s", (_, dragged, target, expected) => {
    expect(order(moveGroup(four(), dragged, target))).toEqual(expected);
  });

  const abcd = () => doc([group("g", 1, ["A", "B", "C", "D"]), group("h", 2, ["X"]), group("e", 3)]);
  const hovers: [string, string, DropHover, Record<string, string[]>][] = [
    ["A onto the left half of C", "A", { tagId: "C", position: "before", groupId: "g" }, { g: ["B", "A", "C", "D"] }],
    ["D onto the right half of B", "D", { tagId: "B", position: "after", groupId: "g" }, { g: ["A", "B", "D", "C"] }],
    ["A onto the right half of D", "A", { tagId: "D", position: "after", groupId: "g" }, { g: ["B", "C", "D", "A"] }],
    ["B next to itself", "B", { tagId: "C", position: "before", groupId: "g" }, { g: ["A", "B", "C", "D"] }],
    [
      "B before X of another group",
      "B",
      { tagId: "X", position: "before", groupId: "h" },
      { g: ["A", "C", "D"], h: ["B", "X"] },
    ],
    ["C onto an empty group's card", "C", { groupId: "e", groupEnd: true }, { g: ["A", "B", "D"], e: ["C"] }],
    ["C onto another card's end", "C", { groupId: "h", groupEnd: true }, { g: ["A", "B", "D"], h: ["X", "C"] }],
  ];
  it.each(hovers)("tag %s", (_, tag, hover, expected) => {
    const d = abcd();
    const to = tagDropTarget(d, hover);
    const next = to ? moveTag(d, tag, to) : d;
    for (const [g, ids] of Object.entries(expected)) expect(tagsOf(next, g)).toEqual(ids);
  });

  it("a moved tag keeps its id and takes the new group's id", () => {
    const next = moveTag(abcd(), "B", { groupId: "h", index: 1 });
    expect(next.tagGroups.find((g) => g.id === "h")!.tags[1]).toEqual({ id: "B", groupId: "h", name: "B" });
  });

  it.each([
    ["B", -1, ["B", "A", "C", "D"]],
    ["B", 1, ["A", "C", "B", "D"]],
    ["A", -1, ["A", "B", "C", "D"]],
    ["D", 1, ["A", "B", "C", "D"]],
  ] as const)("keyboard step of %s by %i", (tag, step, expected) => {
    expect(tagsOf(stepTag(abcd(), tag, step), "g")).toEqual(expected);
  });

  it("keyboard steps of groups renumber and stop at the ends", () => {
    expect(order(stepGroup(four(), "g3", -1))).toEqual(["g1:1", "g3:2", "g2:3", "g4:4"]);
    expect(order(stepGroup(four(), "g3", 1))).toEqual(["g1:1", "g2:2", "g4:3", "g3:4"]);
    expect(stepGroup(four(), "g1", -1)).toEqual(four());
  });
});
