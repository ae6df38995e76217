// The list state of the library (search, filters, folder, sort, paging, selection, lyric texts)
// and its derived lists. The shell calls this hook, so the state lives in the shell, and hands
// the returned controller to LibraryView.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { createDebouncer } from "./debounce";
import { folderTotals, ROOT_KEY, type DirNode } from "./dirTree";
import {
  clampPage,
  EMPTY_METADATA_FILTER,
  folderFilterTracks,
  keepInOrder,
  metadataAvailableValues,
  metadataFilterTracks,
  pageCount,
  pageOfTrack,
  pageSlice,
  searchFilter,
  searchTexts,
  sortCollator,
  sortTracks,
  summarizeTracks,
  tagFilterTracks,
  type CountMap,
  type LibrarySummary,
  type MetadataField,
  type MetadataFilter,
  type PageSize,
  type SortBy,
  type SortOrder,
} from "./listPipeline";
import { loadTrackLyrics } from "./lyricTexts";
import type { SearchType, TrackLyrics } from "./searchText";
import type { TagStateDocument } from "./tagModel";

export const SEARCH_DELAY_MS = 150;

export interface LibraryListInputs {
  allTracks: readonly TrackV2[];
  state: LibraryStateV2;
  playCountMap: CountMap;
  lastPlayedMap: CountMap;
  libraryRoot: string;
  mediaBaseUrl: string;
  /** The playing track's id, for locating it. */
  currentId: string | null;
  /** When given, a page-size change is also recorded in the document's `pageSize`. */
  setTagState?: (update: (doc: TagStateDocument) => TagStateDocument) => void;
}

export interface LibraryList {
  // State
  searchType: SearchType;
  searchValue: string;
  metadataFilter: MetadataFilter;
  selectedTagIds: ReadonlySet<string>;
  filterUntagged: boolean;
  selectedDir: string;
  expandedDirs: ReadonlySet<string>;
  selectedIds: ReadonlySet<string>;
  sortBy: SortBy;
  sortOrder: SortOrder;
  /** The shown page: the stored page clamped to the existing pages. */
  currentPage: number;
  pageSize: PageSize;
  trackLyrics: TrackLyrics;
  lyricsLoading: boolean;

  // Derived
  /** The sidebar's tracks: after search, metadata filter and tag filter. */
  tagFilteredTracks: readonly TrackV2[];
  summary: LibrarySummary;
  dirTree: DirNode[];
  filteredTracks: readonly TrackV2[];
  totalPages: number;
  paginatedTracks: TrackV2[];
  metadataAvailableValues: Record<MetadataField, string[]>;
  /** Folder path ("" for all) -> tracks of the whole library there and below: what a folder play queues. */
  libraryFolderTotals: ReadonlyMap<string, number>;
  /** The selected ids that are in `filteredTracks`, in selection order. */
  selectedInView: string[];

  // Operations
  onSearchValueChange: (text: string) => void;
  onSearchTypeChange: (type: SearchType) => void;
  onMetadataFilterChange: (filter: MetadataFilter) => void;
  onToggleFilterTag: (tagId: string) => void;
  onToggleFilterUntagged: () => void;
  onClearTagFilter: () => void;
  onSelectDir: (dir: string) => void;
  onToggleExpandDir: (dir: string) => void;
  onToggleSelect: (id: string) => void;
  onClearSelection: () => void;
  onSetAllInView: (selected: boolean) => void;
  onSortByChange: (sortBy: SortBy) => void;
  onSortOrderToggle: () => void;
  onPageChange: (page: number) => void;
  onPageSizeChange: (size: PageSize) => void;
  onScrollToCurrentTrack: () => void;
}

function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (!next.delete(value)) next.add(value);
  return next;
}

const NO_LYRICS: TrackLyrics = Object.freeze({});

/** Scrolls the row of a track smoothly to the vertical centre of its list. */
export function scrollTrackIntoView(id: string): void {
  const row = document.querySelector(`[data-track-id="${CSS.escape(id)}"]`);
  row?.scrollIntoView({ behavior: "smooth", block: "center" });
}

export function useLibraryList(inputs: LibraryListInputs): LibraryList {
  const { allTracks, state, playCountMap, lastPlayedMap, libraryRoot, mediaBaseUrl, currentId, setTagState } = inputs;

  const [searchType, setSearchType] = useState<SearchType>("all");
  const [searchValue, setSearchValue] = useState("");
  const [metadataFilter, setMetadataFilter] = useState<MetadataFilter>(EMPTY_METADATA_FILTER);
  const [selectedTagIds, setSelectedTagIds] = useState<ReadonlySet<string>>(() => new Set());
  const [filterUntagged, setFilterUntagged] = useState(false);
  const [selectedDir, setSelectedDir] = useState("");
  const [expandedDirs, setExpandedDirs] = useState<ReadonlySet<string>>(() => new Set([ROOT_KEY]));
  const [selectedIds, setSelectedIds] = useState<ReadonlySet<string>>(() => new Set());
  const [sortBy, setSortBy] = useState<SortBy>("name");
  const [sortOrder, setSortOrder] = useState<SortOrder>("asc");
  const [storedPage, setStoredPage] = useState(1);
  const [pageSize, setPageSize] = useState<PageSize>(20);
  const [trackLyrics, setTrackLyrics] = useState<TrackLyrics>(NO_LYRICS);
  const [lyricsLoading, setLyricsLoading] = useState(false);

  // Setters of the values whose change sends the list back to page 1.
  const resetting = useCallback(<T,>(set: (v: T) => void, same: (v: T) => boolean) => (v: T) => {
    if (same(v)) return;
    set(v);
    setStoredPage(1);
  }, []);

  // ---- derived lists, each stage memoised on its own inputs
  const stories = state.trackStories;
  const texts = useMemo(
    () => searchTexts(allTracks, searchType, stories, trackLyrics),
    [allTracks, searchType, stories, trackLyrics],
  );
  const searched = useMemo(() => searchFilter(allTracks, texts, searchValue), [allTracks, texts, searchValue]);
  const metaFiltered = useMemo(() => metadataFilterTracks(searched, metadataFilter), [searched, metadataFilter]);
  const assignments = state.audioAssignments;
  const tagFilteredTracks = useMemo(
    () => tagFilterTracks(metaFiltered, { ...state, audioAssignments: assignments }, selectedTagIds, filterUntagged),
    // Only the assignments are read, so only they are a dependency.
    [metaFiltered, assignments, selectedTagIds, filterUntagged],
  );
  const summary = useMemo(
    () => summarizeTracks(tagFilteredTracks, { ...state, audioAssignments: assignments }),
    [tagFilteredTracks, assignments],
  );
  const inFolder = useMemo(() => folderFilterTracks(tagFilteredTracks, selectedDir), [tagFilteredTracks, selectedDir]);
  const collator = useMemo(() => sortCollator(), []);
  const playCounts = sortBy === "playCount" ? playCountMap : undefined;
  const lastPlayed = sortBy === "lastPlayed" ? lastPlayedMap : undefined;
  const sorted = useMemo(
    () => sortTracks(allTracks, sortBy, sortOrder, { playCountMap: playCounts, lastPlayedMap: lastPlayed }, collator),
    [allTracks, sortBy, sortOrder, playCounts, lastPlayed, collator],
  );
  const filteredTracks = useMemo(() => keepInOrder(sorted, inFolder), [sorted, inFolder]);
  const totalPages = pageCount(filteredTracks.length, pageSize);
  const currentPage = clampPage(storedPage, totalPages);
  const paginatedTracks = useMemo(
    () => pageSlice(filteredTracks, currentPage, pageSize),
    [filteredTracks, currentPage, pageSize],
  );
  const available = useMemo(() => metadataAvailableValues(allTracks), [allTracks]);
  const libraryFolderTotals = useMemo(() => folderTotals(allTracks), [allTracks]);
  const selectedInView = useMemo(() => {
    if (selectedIds.size === 0) return [];
    const inView = new Set(filteredTracks.map((t) => t.id));
    return [...selectedIds].filter((id) => inView.has(id));
  }, [selectedIds, filteredTracks]);

  // ---- lyric texts for the lyric search
  const lyricRun = useRef(false);
  useEffect(() => {
    if (searchType !== "lyric" || !libraryRoot || !mediaBaseUrl || allTracks.length === 0 || lyricRun.current) return;
    lyricRun.current = true;
    setLyricsLoading(true);
    loadTrackLyrics(allTracks, mediaBaseUrl)
      .then(setTrackLyrics)
      .finally(() => {
        lyricRun.current = false;
        setLyricsLoading(false);
      });
  }, [searchType, allTracks, libraryRoot, mediaBaseUrl]);

  // ---- operations
  const searchRef = useRef(searchValue);
  searchRef.current = searchValue;
  const searchDebouncer = useRef(
    createDebouncer<string>(SEARCH_DELAY_MS, (text) => {
      if (text === searchRef.current) return;
      searchRef.current = text;
      setSearchValue(text);
      setStoredPage(1);
    }),
  );
  useEffect(() => () => searchDebouncer.current.cancel(), []);

  const pageRef = useRef({ currentPage, filteredTracks, pageSize, paginatedTracks, currentId });
  pageRef.current = { currentPage, filteredTracks, pageSize, paginatedTracks, currentId };

  const operations = useMemo(
    () => ({
      onSearchValueChange: (text: string) => searchDebouncer.current.schedule(text),
      onSearchTypeChange: resetting<SearchType>(setSearchType, (v) => v === searchType),
      onMetadataFilterChange: resetting<MetadataFilter>(setMetadataFilter, (v) =>
        (["country", "artistType", "artistGender", "genre"] as const).every((f) => v[f] === metadataFilter[f]),
      ),
      onToggleFilterTag: (tagId: string) => {
        setSelectedTagIds((s) => toggled(s, tagId));
        setFilterUntagged(false);
        setStoredPage(1);
      },
      onToggleFilterUntagged: () => {
        setFilterUntagged((f) => !f);
        setSelectedTagIds(new Set());
        setStoredPage(1);
      },
      onClearTagFilter: () => {
        if (selectedTagIds.size === 0 && !filterUntagged) return;
        setSelectedTagIds(new Set());
        setFilterUntagged(false);
        setStoredPage(1);
      },
      onSelectDir: resetting<string>(setSelectedDir, (v) => v === selectedDir),
      onToggleExpandDir: (dir: string) => setExpandedDirs((s) => toggled(s, dir)),
      onToggleSelect: (id: string) => setSelectedIds((s) => toggled(s, id)),
      onClearSelection: () => setSelectedIds(new Set()),
      onSetAllInView: (selected: boolean) => {
        const ids = pageRef.current.paginatedTracks.map((t) => t.id);
        setSelectedIds((s) => {
          const next = new Set(s);
          for (const id of ids) {
            if (selected) next.add(id);
            else next.delete(id);
          }
          return next;
        });
      },
      onSortByChange: resetting<SortBy>(setSortBy, (v) => v === sortBy),
      onSortOrderToggle: () => {
        setSortOrder((o) => (o === "asc" ? "desc" : "asc"));
        setStoredPage(1);
      },
      onPageChange: (page: number) => setStoredPage(Math.max(1, Math.floor(page))),
      onPageSizeChange: (size: PageSize) => {
        setPageSize(size);
        setTagState?.((doc) => ({ ...doc, pageSize: size }));
      },
      onScrollToCurrentTrack: () => {
        const now = pageRef.current;
        if (!now.currentId) return;
        const page = pageOfTrack(now.filteredTracks, now.currentId, now.pageSize);
        if (page === null) return;
        const id = now.currentId;
        if (page !== now.currentPage) {
          setStoredPage(page);
          setTimeout(() => scrollTrackIntoView(id), 100);
        } else {
          scrollTrackIntoView(id);
        }
      },
    }),
    [resetting, searchType, metadataFilter, selectedTagIds, filterUntagged, selectedDir, sortBy, setTagState],
  );

  return {
    searchType,
    searchValue,
    metadataFilter,
    selectedTagIds,
    filterUntagged,
    selectedDir,
    expandedDirs,
    selectedIds,
    sortBy,
    sortOrder,
    currentPage,
    pageSize,
    trackLyrics,
    lyricsLoading,
    tagFilteredTracks,
    summary,
    dirTree: summary.dirTree,
    filteredTracks,
    totalPages,
    paginatedTracks,
    metadataAvailableValues: available,
    libraryFolderTotals,
    selectedInView,
    ...operations,
  };
}
