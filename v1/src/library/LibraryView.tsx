/*
 * The library view: the sidebar (shortcuts, folders, tag filter) beside the main column (the
 * shell's title bar over the track list panel). It takes the shell's `LibraryViewProps`
 * (./listTypes) and runs the list pipeline between them (useLibraryPipeline): search,
 * metadata, tag and folder filters, sort, paging, the folder tree and its counts, the return to
 * page 1, the lyric texts of the lyric search and locating the playing track.
 *
 * Notes for the shell:
 *   - The page shown is `controls.currentPage` clamped to the existing pages; the pager and the
 *     locate button call `actions.onPageChange` with pages that exist.
 *   - A folder play is asked with the number of library tracks under the folder, whatever the
 *     filters; `actions.onPlayDir(path)` should queue `tracksInFolder(allTracks, path)` (./dirTree),
 *     which is that number.
 *   - Sidebar shortcuts without an entry in `LibraryActions` (duplicates, rename, sync, tag
 *     manager, rules, batch and AI tagging, queueing) are taken from the optional `extraActions`.
 */
import { useCallback } from "react";
import type { LibraryViewProps } from "./listTypes";
import { Sidebar } from "./Sidebar";
import { TrackListPanel } from "./TrackListPanel";
import { useLibraryPipeline } from "./useLibraryPipeline";

/** Operations of other views that the library view offers entry points to. */
export interface LibraryExtraActions {
  onOpenDuplicateManager?: () => void;
  onOpenBatchRename?: () => void;
  onOpenManageTags?: () => void;
  onOpenAutoTagRules?: () => void;
  onOpenSync?: () => void;
  /** Replaces the queue with `tracksInFolder(allTracks, path)` ("" for the whole library). */
  onPlayDir?: (path: string) => void;
  /** Plays `id` with the ids of the whole page, in page order. */
  onPlayTrack?: (id: string, pageIds: string[]) => void;
  /** Opens the batch tag dialog for the selected tracks that the view shows (their ids). */
  onOpenBatchTagger?: (selectedInView: string[]) => void;
  onOpenAIBatchTagger?: () => void;
  onAddSelectedToQueue?: (ids: string[]) => void;
  onAddTrackToQueue?: (id: string) => void;
}

export type LibraryViewAllProps = LibraryViewProps & { extraActions?: LibraryExtraActions };

const nothing = () => {};

export function LibraryView(props: LibraryViewAllProps) {
  const {
    allTracks,
    state,
    setState,
    libraryRoot,
    scanProgressDetail,
    controls,
    selectedIds,
    sidebarWidth,
    trackLyrics,
    player,
    actions,
  } = props;
  const extra = props.extraActions ?? {};
  const pipe = useLibraryPipeline(props);
  const pageIds = pipe.paginatedTracks.map((t) => t.id);
  const setAllInView = useCallback((checked: boolean) => actions.onSetAllInView(checked, pageIds), [actions, pageIds]);

  return (
    <div
      className="flex min-h-0 flex-1"
      style={props.isResizing ? { cursor: "col-resize", userSelect: "none" } : undefined}
    >
      <Sidebar
        sidebarWidth={sidebarWidth}
        dirTree={pipe.dirTree}
        selectedDir={controls.selectedDir}
        expandedDirs={controls.expandedDirs}
        state={state}
        summary={pipe.summary}
        countsKnown={pipe.countsKnown && props.libraryLoading !== true}
        libraryFolderTotals={pipe.libraryFolderTotals}
        selectedTagIds={controls.selectedTagIds}
        filterUntagged={controls.filterUntagged}
        libraryRoot={libraryRoot}
        onResizeStart={actions.onResizeStart}
        onToggleExpandDir={actions.onToggleExpandDir}
        onSelectDir={actions.onSelectDir}
        onToggleFilterTag={actions.onToggleFilterTag}
        onToggleFilterUntagged={actions.onToggleFilterUntagged}
        onClearTagFilter={actions.onClearTagFilter}
        onOpenLibrarySettings={actions.onOpenLibrarySettings}
        onScanFolder={actions.onScanFolder}
        onOpenDuplicateManager={extra.onOpenDuplicateManager}
        onOpenBatchRename={extra.onOpenBatchRename}
        onOpenManageTags={extra.onOpenManageTags}
        onOpenAutoTagRules={extra.onOpenAutoTagRules}
        onPlayDir={extra.onPlayDir}
        onOpenSync={extra.onOpenSync}
      />
      <main className="flex min-w-0 flex-1 flex-col">
        {props.titleBar}
        <TrackListPanel
          paginatedTracks={pipe.paginatedTracks}
          filteredTracks={pipe.filteredTracks}
          allTracks={allTracks}
          libraryRoot={libraryRoot}
          selectedIds={selectedIds}
          currentId={player.currentId}
          state={state}
          setState={setState}
          playCountMap={player.playCountMap}
          lastPlayedMap={player.lastPlayedMap}
          searchValue={controls.searchValue}
          searchType={controls.searchType}
          currentPage={pipe.currentPage}
          totalPages={pipe.totalPages}
          pageSize={controls.pageSize}
          sortBy={controls.sortBy}
          sortOrder={controls.sortOrder}
          scanProgressDetail={scanProgressDetail}
          trackLyrics={trackLyrics}
          lyricsLoading={props.lyricsLoading}
          preparing={pipe.preparing || props.libraryLoading === true}
          metadataFilter={controls.metadataFilter}
          metadataAvailableValues={pipe.metadataAvailableValues}
          onToggleSelect={actions.onToggleSelect}
          onClearSelection={actions.onClearSelection}
          onSetAllInView={setAllInView}
          onPlayTrack={extra.onPlayTrack ?? nothing}
          onQuickTag={actions.onQuickTag}
          onOpenMeta={actions.onOpenMeta}
          onDeleteTrack={actions.onDeleteTrack}
          onSetToast={actions.onSetToast}
          onOpenBatchTagger={extra.onOpenBatchTagger}
          onOpenAIBatchTagger={extra.onOpenAIBatchTagger}
          onSortByChange={actions.onSortByChange}
          onSortOrderToggle={actions.onSortOrderToggle}
          onPageChange={actions.onPageChange}
          onPageSizeChange={actions.onPageSizeChange}
          onScrollToCurrentTrack={pipe.scrollToCurrentTrack}
          onSearchValueChange={actions.onSearchValueChange}
          onSearchTypeChange={actions.onSearchTypeChange}
          onAddSelectedToQueue={extra.onAddSelectedToQueue}
          onAddTrackToQueue={extra.onAddTrackToQueue}
          onReplaceTrack={actions.onReplaceTrack}
          onUpdateTracks={actions.onUpdateTracks}
          onMetadataFilterChange={actions.onMetadataFilterChange}
        />
      </main>
    </div>
  );
}
