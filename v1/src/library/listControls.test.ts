import { describe, expect, it } from "vitest";
import { INITIAL_LIST_CONTROLS, listControlsReducer, type ListControlsAction } from "./listControls";

const run = (...actions: ListControlsAction[]) => actions.reduce(listControlsReducer, INITIAL_LIST_CONTROLS);

describe("list controls", () => {
  it("a tag filter and the untagged filter exclude each other", () => {
    const tagged = run(
      { type: "toggleUntagged" },
      { type: "toggleTag", tagId: "t1" },
      { type: "toggleTag", tagId: "t2" },
    );
    expect([...tagged.selectedTagIds]).toEqual(["t1", "t2"]);
    expect(tagged.filterUntagged).toBe(false);
    const untagged = listControlsReducer(tagged, { type: "toggleUntagged" });
    expect(untagged.selectedTagIds.size).toBe(0);
    expect(untagged.filterUntagged).toBe(true);
    expect(listControlsReducer(untagged, { type: "clearTagFilter" }).filterUntagged).toBe(false);
  });

  it("select-all of a page adds or removes only that page's ids", () => {
    const s = run(
      { type: "toggleSelect", id: "other-page" },
      { type: "setAllInView", checked: true, ids: ["a", "b"] },
      { type: "setAllInView", checked: false, ids: ["b"] },
    );
    expect([...s.selectedIds].sort()).toEqual(["a", "other-page"]);
    expect(listControlsReducer(s, { type: "clearSelection" }).selectedIds.size).toBe(0);
  });

  it("the sort direction toggles and the root folder starts expanded", () => {
    expect(run({ type: "toggleSortOrder" }).sortOrder).toBe("desc");
    expect(run({ type: "toggleSortOrder" }, { type: "toggleSortOrder" }).sortOrder).toBe("asc");
    expect(INITIAL_LIST_CONTROLS.expandedDirs.has("__root__")).toBe(true);
    expect(run({ type: "toggleExpandDir", key: "__root__" }).expandedDirs.has("__root__")).toBe(false);
  });
});
