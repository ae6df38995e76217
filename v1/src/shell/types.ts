// The state that the application shell owns and hands down, with the keys the components use.
import type { ReactNode } from "react";
import type { CloseAction, LibraryStateV2, ScanDetailProgress, ScanPhase, TrackV2 } from "../foundation/records";

export type SearchType = "all" | "fileName" | "title" | "artist" | "album" | "story" | "lyric";
export type SortBy = "name" | "artist" | "album" | "size" | "lastModified" | "lastPlayed" | "playCount";
export type SortOrder = "asc" | "desc";
export type PageSize = 20 | 50 | 100;

export interface MetadataFilter {
  country: string;
  artistType: string;
  artistGender: string;
  genre: string;
}

export const EMPTY_METADATA_FILTER: MetadataFilter = { country: "", artistType: "", artistGender: "", genre: "" };

/** Folder key of the tracks directly in the library root. */
export const NO_DIR_KEY = "__no_dir__";
/** Folder key of the root node of the directory tree. */
export const ROOT_DIR_KEY = "__root__";

/**
 * The tag-state document as the shell holds it: the stored document plus the page size the
 * pager last chose (written into the document, never read back).
 */
export type ShellTagState = LibraryStateV2 & { pageSize?: number };

/** The phases of the progress record: the scan's own, plus "error", which only the page makes. */
export type ScanProgressPhase = ScanPhase | "error";

/**
 * The scan progress record: a `scan_detail_progress` payload as it arrived, the shell's own
 * "listing" record (0 of 0) at the start of a run, or its "error" record with the failure text.
 */
export type ScanProgressRecord = Omit<ScanDetailProgress, "phase"> & { phase: ScanProgressPhase };

/** The record the shell shows when a run starts. */
export function scanStartRecord(): ScanProgressRecord {
  return { phase: "listing", current: 0, total: 0, path: null, message: null };
}

/** The record the shell shows when the scan command failed. */
export function scanErrorRecord(message: string): ScanProgressRecord {
  return { phase: "error", current: 0, total: 0, path: null, message };
}

/** True while a scan is followed by the page: a record is present and it is not finished. */
export function isScanning(progress: Pick<ScanProgressRecord, "phase"> | null | undefined): boolean {
  return !!progress && progress.phase !== "complete" && progress.phase !== "error";
}

/** The settings the page uses; `libraryRoot` is empty when none is set. */
export interface ShellSettings {
  libraryRoot: string;
  closeAction: CloseAction;
  aiIncludeLyrics: boolean;
  autoStart: boolean;
}

/** The player-side ids that the shell's own flows (save with rename, delete) touch. */
export interface PlayerIds {
  currentId: string | null;
  isPlaying: boolean;
  playQueue: string[];
  playHistory: string[];
  playCountMap: Record<string, number>;
  lastPlayedMap: Record<string, number>;
}

/** The list filters, sort and paging the shell owns; the list pipeline derives the rows from them. */
export interface ListControls {
  searchType: SearchType;
  /** The applied search text (150 ms after the last keystroke). */
  searchValue: string;
  metadataFilter: MetadataFilter;
  selectedTagIds: ReadonlySet<string>;
  filterUntagged: boolean;
  selectedDir: string;
  expandedDirs: ReadonlySet<string>;
  sortBy: SortBy;
  sortOrder: SortOrder;
  currentPage: number;
  pageSize: PageSize;
}

/** Operations the shell hands to the sidebar and the track list. */
export interface LibraryActions {
  onScanFolder: () => void;
  onOpenLibrarySettings: () => void;
  onResizeStart: (e: { preventDefault: () => void }) => void;
  onToggleSelect: (trackId: string) => void;
  onClearSelection: () => void;
  /** true adds, false removes the given ids (the ids of the current page's tracks). */
  onSetAllInView: (checked: boolean, pageTrackIds: readonly string[]) => void;
  onToggleFilterTag: (tagId: string) => void;
  onToggleFilterUntagged: () => void;
  onClearTagFilter: () => void;
  onSelectDir: (key: string) => void;
  onToggleExpandDir: (key: string) => void;
  onSearchValueChange: (text: string) => void;
  onSearchTypeChange: (type: SearchType) => void;
  onMetadataFilterChange: (filter: MetadataFilter) => void;
  onSortByChange: (sortBy: SortBy) => void;
  onSortOrderToggle: () => void;
  onPageChange: (page: number) => void;
  onPageSizeChange: (size: PageSize) => void;
  onQuickTag: (trackId: string, tagIds: string[]) => void;
  /** Marks tracks as changed by the user now (tags or story). */
  onTracksTouched: (trackIds: readonly string[]) => void;
  onOpenMeta: (trackId: string) => void;
  onDeleteTrack: (trackId: string) => void;
  onSetToast: (text: string) => void;
  onReplaceTrack: (trackId: string, moved: TrackV2) => void;
  onUpdateTracks: (updated: TrackV2[]) => void;
  deleteTrack: (trackId: string, absPath: string, deleteLyric: boolean) => Promise<void>;
  setTrackLyrics: (update: (prev: ReadonlyMap<string, string>) => ReadonlyMap<string, string>) => void;
  setLyricsLoading: (loading: boolean) => void;
}

/**
 * Everything the library view (sidebar and track list, with the list pipeline between them)
 * receives from the shell. The shell keeps no derived lists: the view filters, sorts and pages.
 */
export interface LibraryViewProps {
  /** The shell's title bar, to be placed at the top of the main column (right of the sidebar). */
  titleBar: ReactNode;
  allTracks: readonly TrackV2[];
  state: ShellTagState;
  setState: (update: ShellTagState | ((prev: ShellTagState) => ShellTagState)) => void;
  libraryRoot: string;
  mediaBaseUrl: string;
  scanProgressDetail: ScanProgressRecord | null;
  isScanning: boolean;
  controls: ListControls;
  /** The search field's text as typed (the applied value follows 150 ms later). */
  searchInput: string;
  selectedIds: ReadonlySet<string>;
  sidebarWidth: number;
  isResizing: boolean;
  trackLyrics: ReadonlyMap<string, string>;
  lyricsLoading: boolean;
  player: Readonly<Pick<PlayerIds, "currentId" | "isPlaying" | "playCountMap" | "lastPlayedMap">>;
  actions: LibraryActions;
}
