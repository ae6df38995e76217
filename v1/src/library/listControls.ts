// The list controls the shell owns (filters, folder, sort, paging, selection) as one reducer: each
// user action and the coupled changes it brings (a tag filter clears the untagged filter, and back).
import {
  EMPTY_METADATA_FILTER,
  ROOT_DIR_KEY,
  type ListControls,
  type MetadataFilter,
  type PageSize,
} from "./listTypes";
import type { SearchType, SortBy } from "./listTypes";

export interface ListControlsState extends ListControls {
  selectedIds: ReadonlySet<string>;
}

export type ListControlsAction =
  | { type: "searchValue"; text: string }
  | { type: "searchType"; searchType: SearchType }
  | { type: "metadataFilter"; filter: MetadataFilter }
  | { type: "toggleTag"; tagId: string }
  | { type: "toggleUntagged" }
  | { type: "clearTagFilter" }
  | { type: "selectDir"; key: string }
  | { type: "toggleExpandDir"; key: string }
  | { type: "sortBy"; sortBy: SortBy }
  | { type: "toggleSortOrder" }
  | { type: "page"; page: number }
  | { type: "pageSize"; size: PageSize }
  | { type: "toggleSelect"; id: string }
  | { type: "clearSelection" }
  | { type: "setAllInView"; checked: boolean; ids: readonly string[] };

export const INITIAL_LIST_CONTROLS: ListControlsState = {
  searchType: "all",
  searchValue: "",
  metadataFilter: EMPTY_METADATA_FILTER,
  selectedTagIds: new Set(),
  filterUntagged: false,
  selectedDir: "",
  expandedDirs: new Set([ROOT_DIR_KEY]),
  sortBy: "name",
  sortOrder: "asc",
  currentPage: 1,
  pageSize: 20,
  selectedIds: new Set(),
};

function toggled(set: ReadonlySet<string>, id: string): ReadonlySet<string> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

export function listControlsReducer(s: ListControlsState, a: ListControlsAction): ListControlsState {
  switch (a.type) {
    case "searchValue":
      return { ...s, searchValue: a.text };
    case "searchType":
      return { ...s, searchType: a.searchType };
    case "metadataFilter":
      return { ...s, metadataFilter: a.filter };
    case "toggleTag":
      return { ...s, selectedTagIds: toggled(s.selectedTagIds, a.tagId), filterUntagged: false };
    case "toggleUntagged":
      return { ...s, filterUntagged: !s.filterUntagged, selectedTagIds: new Set() };
    case "clearTagFilter":
      return { ...s, selectedTagIds: new Set(), filterUntagged: false };
    case "selectDir":
      return s.selectedDir === a.key ? s : { ...s, selectedDir: a.key };
    case "toggleExpandDir":
      return { ...s, expandedDirs: toggled(s.expandedDirs, a.key) };
    case "sortBy":
      return { ...s, sortBy: a.sortBy };
    case "toggleSortOrder":
      return { ...s, sortOrder: s.sortOrder === "asc" ? "desc" : "asc" };
    case "page":
      return s.currentPage === a.page ? s : { ...s, currentPage: a.page };
    case "pageSize":
      return { ...s, pageSize: a.size };
    case "toggleSelect":
      return { ...s, selectedIds: toggled(s.selectedIds, a.id) };
    case "clearSelection":
      return { ...s, selectedIds: new Set() };
    case "setAllInView": {
      const next = new Set(s.selectedIds);
      for (const id of a.ids) {
        if (a.checked) next.add(id);
        else next.delete(id);
      }
      return { ...s, selectedIds: next };
    }
  }
}
