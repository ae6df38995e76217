// The list controls as the shell holds them: the reducer of ./listControls, the search text applied
// 150 ms after the field's last change, and the lyric texts the lyric search loads. The field's
// text as typed is the search box's own, so a key re-renders the box alone, not the shell.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { INITIAL_LIST_CONTROLS, listControlsReducer, type ListControlsState } from "./listControls";
import type { LibraryActions, PageSize } from "./listTypes";

export const SEARCH_DELAY_MS = 150;

/** The operations of `LibraryActions` that only change the list controls. */
export type ListControlActions = Pick<
  LibraryActions,
  | "onToggleSelect"
  | "onClearSelection"
  | "onSetAllInView"
  | "onToggleFilterTag"
  | "onToggleFilterUntagged"
  | "onClearTagFilter"
  | "onSelectDir"
  | "onToggleExpandDir"
  | "onSearchValueChange"
  | "onSearchTypeChange"
  | "onMetadataFilterChange"
  | "onSortByChange"
  | "onSortOrderToggle"
  | "onPageChange"
  | "onPageSizeChange"
  | "setTrackLyrics"
  | "setLyricsLoading"
>;

export interface ListControlsHook {
  state: ListControlsState;
  trackLyrics: ReadonlyMap<string, string>;
  lyricsLoading: boolean;
  actions: ListControlActions;
}

/** `onPageSizeChosen` also hears each page-size choice (the shell writes it into the document). */
export function useListControls(onPageSizeChosen: (size: PageSize) => void): ListControlsHook {
  const [state, dispatch] = useReducer(listControlsReducer, INITIAL_LIST_CONTROLS);
  const [trackLyrics, setTrackLyrics] = useState<ReadonlyMap<string, string>>(() => new Map());
  const [lyricsLoading, setLyricsLoading] = useState(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sizeChosen = useRef(onPageSizeChosen);
  sizeChosen.current = onPageSizeChosen;

  useEffect(
    () => () => {
      if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    },
    [],
  );

  const onSearchValueChange = useCallback((text: string) => {
    if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      dispatch({ type: "searchValue", text });
    }, SEARCH_DELAY_MS);
  }, []);

  const actions = useMemo<ListControlActions>(
    () => ({
      onToggleSelect: (id) => dispatch({ type: "toggleSelect", id }),
      onClearSelection: () => dispatch({ type: "clearSelection" }),
      onSetAllInView: (checked, ids) => dispatch({ type: "setAllInView", checked, ids }),
      onToggleFilterTag: (tagId) => dispatch({ type: "toggleTag", tagId }),
      onToggleFilterUntagged: () => dispatch({ type: "toggleUntagged" }),
      onClearTagFilter: () => dispatch({ type: "clearTagFilter" }),
      onSelectDir: (key) => dispatch({ type: "selectDir", key }),
      onToggleExpandDir: (key) => dispatch({ type: "toggleExpandDir", key }),
      onSearchValueChange,
      onSearchTypeChange: (searchType) => dispatch({ type: "searchType", searchType }),
      onMetadataFilterChange: (filter) => dispatch({ type: "metadataFilter", filter }),
      onSortByChange: (sortBy) => dispatch({ type: "sortBy", sortBy }),
      onSortOrderToggle: () => dispatch({ type: "toggleSortOrder" }),
      onPageChange: (page) => dispatch({ type: "page", page }),
      onPageSizeChange: (size) => {
        dispatch({ type: "pageSize", size });
        sizeChosen.current(size);
      },
      setTrackLyrics,
      setLyricsLoading,
    }),
    [onSearchValueChange],
  );

  return { state, trackLyrics, lyricsLoading, actions };
}
