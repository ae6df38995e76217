// The library list's controls (search, filters, sort, paging), the operations the shell hands to
// the sidebar and the track list, and the props of the library view.
import type { ReactNode } from "react";
import type { ScanProgressRecord, TrackV2 } from "../foundation/records";
import type { PlayerIds } from "../player/playerState";
import type { TagStateDocument } from "../tags/tagModel";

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
  /** Shows a toast for 2 s, or for `delayMs` when given. */
  onSetToast: (text: string, delayMs?: number) => void;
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
  state: TagStateDocument;
  setState: (update: TagStateDocument | ((prev: TagStateDocument) => TagStateDocument)) => void;
  libraryRoot: string;
  mediaBaseUrl: string;
  scanProgressDetail: ScanProgressRecord | null;
  isScanning: boolean;
  controls: ListControls;
  selectedIds: ReadonlySet<string>;
  sidebarWidth: number;
  isResizing: boolean;
  trackLyrics: ReadonlyMap<string, string>;
  lyricsLoading: boolean;
  /** The library's tracks are being loaded: an empty list shows that it is loading. */
  libraryLoading?: boolean;
  player: Readonly<Pick<PlayerIds, "currentId" | "isPlaying" | "playCountMap" | "lastPlayedMap">>;
  actions: LibraryActions;
}
