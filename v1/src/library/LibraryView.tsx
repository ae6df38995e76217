/*
 * The library view: the sidebar (folders, tag filter, shortcuts) beside the track list panel.
 *
 * Wiring in the shell
 * ===================
 *   const [tagState, setTagState] = useState<TagStateDocument>(defaultTagState);
 *   useTagStatePersistence(libraryRoot, desktopHydrated, tagState);      // 350 ms debounced write
 *   const list = useLibraryList({ allTracks, state: tagState, playCountMap, lastPlayedMap,
 *                                 libraryRoot, mediaBaseUrl, currentId, setTagState });
 *   <LibraryView list={list} allTracks={allTracks} tagState={tagState} setTagState={setTagState}
 *                libraryRoot={libraryRoot} currentId={currentId} playCountMap={...}
 *                lastPlayedMap={...} scanProgressDetail={...} sidebarWidth={...}
 *                actions={{ ...every callback of LibraryActions }} />
 *
 * `list` (from useLibraryList) holds the list state the spec gives the shell: search (applied
 * 150 ms after the last keystroke), search type, metadata filter, tag filter, folder, expansion,
 * selection, sort, page and page size, and the lyric texts of the lyric search; it derives the
 * tag-filtered list, the folder tree and counts, the sorted list and the current page. Each
 * change that sends the list back to page 1 does so itself. The shell uses from it:
 *   - list.selectedInView   the batch tag dialog's `selectedTrackIds`, the queue's batch
 *   - list.selectedIds      the AI batch run (selected ids, filters ignored)
 *   - list.onSelectDir("")  after a library load or scan brings tracks (empties `selectedDir`)
 *   - list.onClearSelection when the batch tag dialog closes
 *   - list.filteredTracks / list.currentPage / list.onScrollToCurrentTrack as needed
 *
 * `tagState` is the immutable tag-state document; the view never changes it in place. Row tagging
 * goes through `actions.onQuickTag` (the shell applies `setTrackTags` and stamps the track's
 * `systemModifiedAt`); the list-field dialog calls `setTagState` with an updater.
 *
 * Folder play: `actions.onPlayDir(path)` is called after the user confirmed a text that names
 * `tracksInFolder(allTracks, path).length` tracks; the shell should queue exactly
 * `tracksInFolder(allTracks, path)` (exported from ./dirTree) so the number shown is the number
 * queued.
 */
import type { TrackV2 } from "../foundation/records";
import type { CountMap } from "./listPipeline";
import { Sidebar } from "./Sidebar";
import type { TagStateDocument } from "./tagModel";
import { TrackListPanel, type ScanProgressRecord } from "./TrackListPanel";
import type { LibraryList } from "./useLibraryList";

/** The shell's operations that the sidebar and the list call. */
export interface LibraryActions {
  // Sidebar
  onResizeStart: () => void;
  onOpenLibrarySettings: () => void;
  onScanFolder: () => void;
  onOpenDuplicateManager: () => void;
  onOpenBatchRename: () => void;
  onOpenManageTags: () => void;
  onOpenAutoTagRules: () => void;
  onOpenSync: () => void;
  /** After the confirmation: replace the queue with `tracksInFolder(allTracks, path)`. */
  onPlayDir: (path: string) => void;
  // Track list
  /** Double click on a row: play `id` with the ids of the whole page, in page order. */
  onPlayTrack: (id: string, pageIds: string[]) => void;
  /** The row's tag picker: `setTrackTags` for the track, then its `systemModifiedAt` := now. */
  onQuickTag: (id: string, tagIds: string[]) => void;
  onOpenMeta: (id: string) => void;
  onDeleteTrack: (id: string) => void;
  /** A toast for 2 s. */
  onSetToast: (text: string) => void;
  onOpenBatchTagger: () => void;
  onOpenAIBatchTagger: () => void;
  onAddSelectedToQueue: (ids: string[]) => void;
  onAddTrackToQueue: (id: string) => void;
  /** A single or batch move answered this record for the track `id`. */
  onReplaceTrack: (id: string, track: TrackV2) => void;
  /** The records a batch metadata edit returned. */
  onUpdateTracks: (tracks: TrackV2[]) => void;
}

export interface LibraryViewProps {
  /** The list state and derived lists, from `useLibraryList` called in the shell. */
  list: LibraryList;
  allTracks: readonly TrackV2[];
  tagState: TagStateDocument;
  /** Replaces the document with the updater's result (the shell's state setter fits). */
  setTagState: (update: (doc: TagStateDocument) => TagStateDocument) => void;
  libraryRoot: string;
  currentId: string | null;
  playCountMap: CountMap;
  lastPlayedMap: CountMap;
  /** The scan progress record, or null when no scan panel is shown; editing is refused while scanning. */
  scanProgressDetail: ScanProgressRecord | null;
  /** 180 to 400 pixels. */
  sidebarWidth: number;
  actions: LibraryActions;
}

export function LibraryView({ list, allTracks, tagState, setTagState, libraryRoot, currentId, playCountMap, lastPlayedMap, scanProgressDetail, sidebarWidth, actions }: LibraryViewProps) {
  return (
    <div className="flex min-h-0 flex-1">
      <Sidebar
        sidebarWidth={sidebarWidth}
        dirTree={list.dirTree}
        selectedDir={list.selectedDir}
        expandedDirs={list.expandedDirs}
        state={tagState}
        summary={list.summary}
        libraryFolderTotals={list.libraryFolderTotals}
        selectedTagIds={list.selectedTagIds}
        filterUntagged={list.filterUntagged}
        libraryRoot={libraryRoot}
        onResizeStart={actions.onResizeStart}
        onToggleExpandDir={list.onToggleExpandDir}
        onSelectDir={list.onSelectDir}
        onToggleFilterTag={list.onToggleFilterTag}
        onToggleFilterUntagged={list.onToggleFilterUntagged}
        onClearTagFilter={list.onClearTagFilter}
        onOpenLibrarySettings={actions.onOpenLibrarySettings}
        onScanFolder={actions.onScanFolder}
        onOpenDuplicateManager={actions.onOpenDuplicateManager}
        onOpenBatchRename={actions.onOpenBatchRename}
        onOpenManageTags={actions.onOpenManageTags}
        onOpenAutoTagRules={actions.onOpenAutoTagRules}
        onPlayDir={actions.onPlayDir}
        onOpenSync={actions.onOpenSync}
      />
      <TrackListPanel
        paginatedTracks={list.paginatedTracks}
        filteredTracks={list.filteredTracks}
        allTracks={allTracks}
        libraryRoot={libraryRoot}
        selectedIds={list.selectedIds}
        currentId={currentId}
        state={tagState}
        setState={setTagState}
        playCountMap={playCountMap}
        lastPlayedMap={lastPlayedMap}
        searchValue={list.searchValue}
        searchType={list.searchType}
        currentPage={list.currentPage}
        totalPages={list.totalPages}
        pageSize={list.pageSize}
        sortBy={list.sortBy}
        sortOrder={list.sortOrder}
        scanProgressDetail={scanProgressDetail}
        trackLyrics={list.trackLyrics}
        metadataFilter={list.metadataFilter}
        metadataAvailableValues={list.metadataAvailableValues}
        onToggleSelect={list.onToggleSelect}
        onClearSelection={list.onClearSelection}
        onSetAllInView={list.onSetAllInView}
        onPlayTrack={actions.onPlayTrack}
        onQuickTag={actions.onQuickTag}
        onOpenMeta={actions.onOpenMeta}
        onDeleteTrack={actions.onDeleteTrack}
        onSetToast={actions.onSetToast}
        onOpenBatchTagger={actions.onOpenBatchTagger}
        onOpenAIBatchTagger={actions.onOpenAIBatchTagger}
        onSortByChange={list.onSortByChange}
        onSortOrderToggle={list.onSortOrderToggle}
        onPageChange={list.onPageChange}
        onPageSizeChange={list.onPageSizeChange}
        onScrollToCurrentTrack={list.onScrollToCurrentTrack}
        onSearchValueChange={list.onSearchValueChange}
        onSearchTypeChange={list.onSearchTypeChange}
        onAddSelectedToQueue={actions.onAddSelectedToQueue}
        onAddTrackToQueue={actions.onAddTrackToQueue}
        onReplaceTrack={actions.onReplaceTrack}
        onUpdateTracks={actions.onUpdateTracks}
        onMetadataFilterChange={list.onMetadataFilterChange}
      />
    </div>
  );
}
