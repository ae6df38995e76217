// The list pipeline inside the library view: each stage memoised on its own inputs, the return
// to page 1 when a filter, the folder or the sort changes, and the lyric texts of the lyric search.
import { useEffect, useMemo, useRef, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import type { LibraryViewProps } from "./listTypes";
import type { DirNode } from "./dirTree";
import {
  folderPositions,
  folderTotalsOf,
  listIndex,
  orderedTracks,
  searchPositions,
  summarizePositions,
  tagFilteredPositions,
  tagLists,
  tracksAt,
} from "./listIndex";
import {
  clampPage,
  pageCount,
  pageOfTrack,
  pageSlice,
  searchTextBuild,
  sortCollator,
  sortPositions,
  type LibrarySummary,
  type MetadataField,
} from "./listPipeline";
import { loadTrackLyrics } from "./lyricTexts";
import { PREPARE_IN_SLICES_FROM, usePreparedList } from "./usePreparedList";
import { runInSlices } from "../foundation/slices";
import { useFirstLookPage } from "./useFirstLookPage";
import { centreWithin, verticalScroller } from "../foundation/scrollWithin";

export interface LibraryPipeline {
  /** After search, metadata filter and tag filter: the sidebar's tracks, in library order. Built when read. */
  readonly tagFilteredTracks: readonly TrackV2[];
  summary: LibrarySummary;
  dirTree: DirNode[];
  /** After the folder filter, sorted. */
  filteredTracks: readonly TrackV2[];
  totalPages: number;
  /** The page shown: the shell's page clamped to the existing pages. */
  currentPage: number;
  paginatedTracks: TrackV2[];
  metadataAvailableValues: Record<MetadataField, string[]>;
  /** Folder path ("" for all) -> tracks of the whole library there and below: what a folder play queues. */
  libraryFolderTotals: ReadonlyMap<string, number>;
  /** Switches to the playing track's page and scrolls its row to the middle of the list. */
  scrollToCurrentTrack: () => void;
  /**
   * A new list, sort key or search is being prepared; the values above are still those of the one
   * before, except on a large list's first look, whose first page shows while the rest is prepared
   * (and stays while a search, filter, folder, page or order chosen meanwhile waits for it).
   */
  preparing: boolean;
  /**
   * Whether `summary` and `dirTree` count the list: false on a large list's first look, when they
   * are those of the empty list before it.
   */
  countsKnown: boolean;
}

/**
 * Scrolls the row of a track smoothly to the vertical centre of its list by the list's own scroll
 * position, so the header, the sidebar and the toolbar stay where they are.
 */
export function scrollTrackIntoView(id: string): void {
  const row = document.querySelector<HTMLElement>(`[data-track-id="${CSS.escape(id)}"]`);
  const list = row ? verticalScroller(row) : null;
  if (row && list) centreWithin(list, row, "smooth");
}

export function useLibraryPipeline(props: LibraryViewProps): LibraryPipeline {
  const { allTracks, state, controls, trackLyrics, player, actions, libraryRoot, mediaBaseUrl } = props;
  const {
    searchType,
    searchValue,
    metadataFilter,
    selectedTagIds,
    filterUntagged,
    selectedDir,
    sortBy,
    sortOrder,
    pageSize,
  } = controls;

  const stories = state.trackStories;
  const assignments = state.audioAssignments;
  const collator = useMemo(() => sortCollator(), []);
  // Everything below works on the prepared list and sort key, which trail a new large list or
  // sort key by the few slices their preparation takes.
  const {
    tracks,
    sortBy: shownSortBy,
    preparing,
  } = usePreparedList(allTracks, sortBy, sortOrder, assignments, collator);
  // A large list's first look: nothing was shown before it, so what the view shows of it (its
  // first page) is all it knows; its counts come with the prepared list.
  const firstLook = preparing && tracks.length === 0 && allTracks.length > 0;
  const index = useMemo(() => listIndex(tracks), [tracks]);
  const lists = useMemo(() => tagLists(index, assignments), [index, assignments]);
  // The search texts are built in slices once the list is there, so that neither the list's first
  // frame nor the first keystroke waits for them.
  const textBuild = useMemo(
    () => searchTextBuild(tracks, searchType, stories, trackLyrics),
    [tracks, searchType, stories, trackLyrics],
  );
  // The search the view applies. A search typed while a large list shows no search (its first
  // look included) waits for its texts: the list stays as it is until their slices are done, and
  // the render after the last one applies the search text of that moment. A search typed on a
  // searched view, or on a small list, builds the rest of the texts at once.
  const appliedSearch = useRef("");
  const held =
    searchValue !== "" &&
    (firstLook || (appliedSearch.current === "" && tracks.length >= PREPARE_IN_SLICES_FROM && !textBuild.done()));
  const applied = held ? "" : searchValue;
  appliedSearch.current = applied;
  const holding = useRef(held);
  holding.current = held;
  const [, setTextsBuilt] = useState<object | null>(null);
  useEffect(
    () =>
      runInSlices((ms) => {
        const done = textBuild.step(ms);
        if (done && holding.current) setTextsBuilt(textBuild);
        return done;
      }),
    [textBuild],
  );
  const texts = applied ? textBuild.texts() : null;
  const searched = useMemo(() => searchPositions(texts, applied), [texts, applied]);
  const tagFiltered = useMemo(
    () => tagFilteredPositions(index, searched, metadataFilter, lists, selectedTagIds, filterUntagged),
    [index, searched, metadataFilter, lists, selectedTagIds, filterUntagged],
  );
  const summary = useMemo(() => summarizePositions(index, tagFiltered, lists), [index, tagFiltered, lists]);
  const inFolder = useMemo(() => folderPositions(index, tagFiltered, selectedDir), [index, tagFiltered, selectedDir]);
  const playCounts = shownSortBy === "playCount" ? player.playCountMap : undefined;
  const lastPlayed = shownSortBy === "lastPlayed" ? player.lastPlayedMap : undefined;
  const sorted = useMemo(
    () =>
      sortPositions(tracks, shownSortBy, sortOrder, { playCountMap: playCounts, lastPlayedMap: lastPlayed }, collator),
    [tracks, shownSortBy, sortOrder, playCounts, lastPlayed, collator],
  );
  const filteredTracks = useMemo(() => orderedTracks(index, sorted, inFolder), [index, sorted, inFolder]);
  const totalPages = pageCount(filteredTracks.length, pageSize);
  const currentPage = clampPage(controls.currentPage, totalPages);
  const paginatedTracks = useMemo(
    () => pageSlice(filteredTracks, currentPage, pageSize),
    [filteredTracks, currentPage, pageSize],
  );
  const libraryFolderTotals = useMemo(() => folderTotalsOf(index), [index]);

  // A large list that comes while nothing is shown (the library's first look) shows its first
  // page, found in one pass, as soon as that pass is done; the rest follows once prepared. Only
  // the whole list on page 1 in the order asked for is shown this way: while a search, a filter, a
  // folder, a later page or a new order waits for its answer, the rows shown last stay.
  const wholeList =
    !applied &&
    selectedTagIds.size === 0 &&
    !filterUntagged &&
    !selectedDir &&
    !Object.values(metadataFilter).some(Boolean) &&
    controls.currentPage <= 1;
  const early = useFirstLookPage({ firstLook, allTracks, sortBy, sortOrder, pageSize, wholeList, collator });

  // Back to page 1 whenever the search, a filter, the folder or the sort changes.
  const pageChange = useRef(actions.onPageChange);
  pageChange.current = actions.onPageChange;
  const onPageChange = (page: number) => pageChange.current(page);
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    pageChange.current(1);
  }, [searchValue, searchType, selectedTagIds, filterUntagged, selectedDir, metadataFilter, sortBy, sortOrder]);

  // Lyric texts for the lyric search: read once per list, root and media server while the type is "lyric".
  const { setTrackLyrics, setLyricsLoading } = actions;
  const lyricRun = useRef(false);
  useEffect(() => {
    if (searchType !== "lyric" || !libraryRoot || !mediaBaseUrl || allTracks.length === 0 || lyricRun.current) return;
    lyricRun.current = true;
    setLyricsLoading(true);
    loadTrackLyrics(allTracks, mediaBaseUrl)
      .then((found) => setTrackLyrics(() => new Map(Object.entries(found))))
      .finally(() => {
        lyricRun.current = false;
        setLyricsLoading(false);
      });
  }, [searchType, allTracks, libraryRoot, mediaBaseUrl, setTrackLyrics, setLyricsLoading]);

  const locate = useRef({ filteredTracks, currentPage, pageSize, currentId: player.currentId, onPageChange });
  locate.current = { filteredTracks, currentPage, pageSize, currentId: player.currentId, onPageChange };
  const scrollToCurrentTrack = useMemo(
    () => () => {
      const now = locate.current;
      const id = now.currentId;
      if (!id) return;
      const page = pageOfTrack(now.filteredTracks, id, now.pageSize);
      if (page === null) return;
      if (page !== now.currentPage) {
        now.onPageChange(page);
        setTimeout(() => scrollTrackIntoView(id), 100);
      } else {
        scrollTrackIntoView(id);
      }
    },
    [],
  );

  if (early) {
    const earlyPages = pageCount(allTracks.length, pageSize);
    return {
      get tagFilteredTracks() {
        return tracksAt(index, tagFiltered);
      },
      summary,
      dirTree: summary.dirTree,
      // Every track is in view; the order of all but the first page is not known yet.
      filteredTracks: allTracks,
      totalPages: earlyPages,
      currentPage: 1,
      paginatedTracks: early,
      metadataAvailableValues: index.metadataValues,
      libraryFolderTotals,
      scrollToCurrentTrack,
      preparing,
      countsKnown: false,
    };
  }

  return {
    // The sidebar works from the counts, so the track list itself is only built for a reader.
    get tagFilteredTracks() {
      return tracksAt(index, tagFiltered);
    },
    summary,
    dirTree: summary.dirTree,
    filteredTracks,
    totalPages,
    currentPage,
    paginatedTracks,
    metadataAvailableValues: index.metadataValues,
    libraryFolderTotals,
    scrollToCurrentTrack,
    preparing: preparing || held,
    countsKnown: !firstLook,
  };
}
