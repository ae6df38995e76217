import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import {
  Crosshair,
  Funnel,
  LoaderCircle,
  ListPlus,
  PenLine,
  Settings2,
  Sparkles,
  Tags,
  X,
  FolderInput,
} from "lucide-react";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { isScanning, type ScanProgressRecord } from "../foundation/records";
import { SelectAllCheckbox } from "../foundation/SelectAllCheckbox";
import { SortControls } from "../foundation/SortControls";
import { useTheme } from "../foundation/ThemeProvider";
import { batchMoveMessage, runBatchMetadata, runBatchMove } from "./batchOps";
import { BatchMetadataDialog } from "../editing/BatchMetadataDialog";
import { REFUSAL_TOAST_MS } from "../editing/saveFailures";
import { BatchMoveDialog } from "../editing/BatchMoveDialog";
import { MoveToDirectoryDialog } from "../editing/MoveToDirectoryDialog";
import { VIRTUAL_BATCH_METADATA_REFUSED, VIRTUAL_MOVE_REFUSED } from "../editing/virtualTracks";
import { ListFieldsDialog } from "./ListFieldsDialog";
import type { CountMap, MetadataField, MetadataFilter, PageSize, SortBy, SortOrder } from "./listPipeline";
import { activeMetadataFields, MetadataFilterPopover } from "./MetadataFilterPopover";
import { Pagination } from "./Pagination";
import { SearchBox } from "./SearchBox";
import type { SearchType, TrackLyrics } from "./searchText";
import { tagIndex, type TagStateDocument } from "../tags/tagModel";
import { TrackRow } from "./TrackRow";

export { isScanning };
export type { ScanProgressRecord };

const SORT_OPTIONS: [SortBy, string][] = [
  ["name", "歌曲名称"],
  ["artist", "歌手"],
  ["album", "专辑"],
  ["size", "文件大小"],
  ["lastModified", "修改时间"],
  ["lastPlayed", "播放时间"],
  ["playCount", "播放次数"],
];

export interface TrackListPanelProps {
  paginatedTracks: readonly TrackV2[];
  filteredTracks: readonly TrackV2[];
  allTracks: readonly TrackV2[];
  libraryRoot: string;
  selectedIds: ReadonlySet<string>;
  currentId: string | null;
  state: LibraryStateV2;
  setState: (update: (doc: TagStateDocument) => TagStateDocument) => void;
  playCountMap: CountMap;
  lastPlayedMap: CountMap;
  searchValue: string;
  searchType: SearchType;
  currentPage: number;
  totalPages: number;
  pageSize: PageSize;
  sortBy: SortBy;
  sortOrder: SortOrder;
  scanProgressDetail: ScanProgressRecord | null;
  trackLyrics: TrackLyrics;
  /** Lyric texts of the lyric search are being read: an empty page shows that instead of no result. */
  lyricsLoading?: boolean;
  /** The library is being loaded or a new list prepared: an empty page shows that it is loading. */
  preparing?: boolean;
  metadataFilter: MetadataFilter;
  metadataAvailableValues: Record<MetadataField, string[]>;
  onToggleSelect: (id: string) => void;
  onClearSelection: () => void;
  onSetAllInView: (selected: boolean) => void;
  /** Plays a track with the ids of the whole page, in page order. */
  onPlayTrack: (id: string, pageIds: string[]) => void;
  onQuickTag: (id: string, tagIds: string[]) => void;
  onOpenMeta: (id: string) => void;
  onDeleteTrack: (id: string) => void;
  /** Shows a toast for 2 s. */
  /** Shows a toast for 2 s, or for `delayMs` when given. */
  onSetToast: (text: string, delayMs?: number) => void;
  // Entry points of other views; a button whose view is absent is not shown.
  /** Opens the batch tag dialog for the selected tracks that the view shows (their ids). */
  onOpenBatchTagger?: (selectedInView: string[]) => void;
  onOpenAIBatchTagger?: () => void;
  onSortByChange: (sortBy: SortBy) => void;
  onSortOrderToggle: () => void;
  onPageChange: (page: number) => void;
  onPageSizeChange: (size: PageSize) => void;
  onScrollToCurrentTrack: () => void;
  onSearchValueChange: (text: string) => void;
  onSearchTypeChange: (type: SearchType) => void;
  onAddSelectedToQueue?: (ids: string[]) => void;
  onAddTrackToQueue?: (id: string) => void;
  onReplaceTrack: (id: string, track: TrackV2) => void;
  onUpdateTracks: (tracks: TrackV2[]) => void;
  onMetadataFilterChange: (filter: MetadataFilter) => void;
}

export function TrackListPanel(p: TrackListPanelProps) {
  const { config } = useTheme();
  const scanning = isScanning(p.scanProgressDetail);
  const index = useMemo(() => tagIndex(p.state), [p.state]);

  // A new page opens at its top, whether the pager, the locate button or a new search turned it.
  // (Not on the first page shown: setting the position would lay out the page before its time.)
  const rows = useRef<HTMLDivElement>(null);
  const shownPage = useRef(p.currentPage);
  useLayoutEffect(() => {
    if (shownPage.current === p.currentPage) return;
    shownPage.current = p.currentPage;
    if (rows.current) rows.current.scrollTop = 0;
  }, [p.currentPage]);

  const [filterOpen, setFilterOpen] = useState(false);
  const filterButton = useRef<HTMLButtonElement>(null);
  const [moveTrack, setMoveTrack] = useState<TrackV2 | null>(null);
  const [batchMoveOpen, setBatchMoveOpen] = useState(false);
  const [batchMetaOpen, setBatchMetaOpen] = useState(false);
  const [fieldsOpen, setFieldsOpen] = useState(false);
  const [metaArtist, setMetaArtist] = useState("");
  const [metaAlbum, setMetaAlbum] = useState("");
  const [metaSaving, setMetaSaving] = useState(false);

  const selectedInView = useMemo(() => {
    if (p.selectedIds.size === 0) return [];
    const inView = new Set(p.filteredTracks.map((t) => t.id));
    return [...p.selectedIds].filter((id) => inView.has(id));
  }, [p.selectedIds, p.filteredTracks]);
  const selectedTracksInView = () => p.filteredTracks.filter((t) => p.selectedIds.has(t.id));
  const n = selectedInView.length;
  const pageHasSelection = p.paginatedTracks.some((t) => p.selectedIds.has(t.id));
  const pageAllSelected = p.paginatedTracks.length > 0 && p.paginatedTracks.every((t) => p.selectedIds.has(t.id));
  const activeFields = activeMetadataFields(p.metadataFilter);
  const visibleFields = p.state.trackListFields ?? [];
  const pageIds = p.paginatedTracks.map((t) => t.id);

  const refuse = (text: string, run: () => void) => () => (scanning ? p.onSetToast(text) : run());

  const batchMove = async (dir: string) => {
    if (scanning) {
      p.onSetToast("扫描期间无法移动文件");
      return;
    }
    const tracks = selectedTracksInView();
    if (tracks.length === 0) return;
    const outcome = await runBatchMove(tracks, p.libraryRoot, dir);
    p.onSetToast(batchMoveMessage(outcome));
    for (const m of outcome.moved) p.onReplaceTrack(m.id, m.track);
    p.onClearSelection();
    setBatchMoveOpen(false);
  };

  const batchMetadata = async () => {
    if (scanning) {
      p.onSetToast("扫描期间无法修改元数据");
      return;
    }
    const selected = selectedTracksInView();
    if (selected.length === 0) return;
    // Virtual tracks are left out: their file is the whole album.
    const tracks = selected.filter((t) => !t.isVirtualTrack);
    if (tracks.length === 0) {
      p.onSetToast(VIRTUAL_BATCH_METADATA_REFUSED);
      return;
    }
    setMetaSaving(true);
    try {
      const outcome = await runBatchMetadata(tracks, metaArtist, metaAlbum);
      p.onUpdateTracks(outcome.tracks);
      p.onSetToast(outcome.message, outcome.unchanged.length > 0 ? REFUSAL_TOAST_MS : undefined);
      setBatchMetaOpen(false);
      setMetaArtist("");
      setMetaAlbum("");
      p.onClearSelection();
    } catch (e) {
      p.onSetToast(e instanceof Error ? e.message : "批量修改元数据失败");
    } finally {
      setMetaSaving(false);
    }
  };

  const toolButton =
    "inline-flex h-8 items-center gap-1 rounded-lg px-2 text-xs whitespace-nowrap hover:bg-(--tl-hover) disabled:opacity-40";
  const vars = { "--tl-hover": config.hoverBg } as CSSProperties;
  const selectStyle = { backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text };

  return (
    <section
      className="flex min-h-0 min-w-0 flex-1 flex-col"
      style={{ ...vars, color: config.text }}
      aria-label="音乐列表"
    >
      <div
        className="flex flex-wrap items-center justify-between gap-2 border-b px-4 py-2"
        style={{ borderColor: config.border }}
      >
        <div className="flex flex-wrap items-center gap-2">
          <SelectAllCheckbox
            checked={pageAllSelected}
            indeterminate={pageHasSelection && !pageAllSelected}
            onChange={p.onSetAllInView}
          />
          <h2 className="text-sm font-semibold whitespace-nowrap">音乐列表</h2>
          <button type="button" className={toolButton} title="设置列表字段" onClick={() => setFieldsOpen(true)}>
            <Settings2 size={14} aria-hidden="true" />
          </button>
          {pageHasSelection ? (
            <span
              className="inline-flex items-center gap-1 text-xs whitespace-nowrap"
              style={{ color: config.textSecondary }}
            >
              已选：{n}
              <button
                type="button"
                title="清空选择"
                className="rounded p-0.5 hover:bg-(--tl-hover)"
                onClick={p.onClearSelection}
              >
                <X size={12} aria-hidden="true" />
              </button>
            </span>
          ) : null}
          {n > 0 ? (
            <>
              {p.onOpenBatchTagger ? (
                <button
                  type="button"
                  className={toolButton}
                  title="批量打标签"
                  onClick={() => p.onOpenBatchTagger?.(selectedInView)}
                >
                  <Tags size={14} aria-hidden="true" />
                  打标签
                </button>
              ) : null}
              {p.onOpenAIBatchTagger ? (
                <button type="button" className={toolButton} title="AI批量打标签" onClick={p.onOpenAIBatchTagger}>
                  <Sparkles size={14} aria-hidden="true" />
                  AI打标签
                </button>
              ) : null}
              {p.onAddSelectedToQueue ? (
                <button
                  type="button"
                  className={toolButton}
                  title="添加到播放队列"
                  onClick={() => p.onAddSelectedToQueue?.(selectedInView)}
                >
                  <ListPlus size={14} aria-hidden="true" />
                  添加到队列
                </button>
              ) : null}
              <button
                type="button"
                className={toolButton}
                title="批量移动到目录"
                onClick={() => setBatchMoveOpen(true)}
              >
                <FolderInput size={14} aria-hidden="true" />
                移动到
              </button>
              <button
                type="button"
                className={toolButton}
                title="批量修改元数据"
                onClick={() => setBatchMetaOpen(true)}
              >
                <PenLine size={14} aria-hidden="true" />
                改元数据
              </button>
            </>
          ) : null}
        </div>

        <div className="flex flex-wrap items-center gap-2">
          <SearchBox
            searchValue={p.searchValue}
            searchType={p.searchType}
            onSearchValueChange={p.onSearchValueChange}
            onSearchTypeChange={p.onSearchTypeChange}
          />

          <div className="relative">
            <button
              ref={filterButton}
              type="button"
              title="元信息筛选"
              className={toolButton + " relative"}
              style={activeFields > 0 ? { color: config.accent } : undefined}
              onClick={() => setFilterOpen((o) => !o)}
            >
              <Funnel size={14} aria-hidden="true" />
              {activeFields > 0 ? (
                <span className="absolute -top-1 -right-1 flex h-4 min-w-4 items-center justify-center rounded-full bg-red-500 px-1 text-[10px] text-white">
                  {activeFields}
                </span>
              ) : null}
            </button>
            <MetadataFilterPopover
              open={filterOpen}
              anchorRef={filterButton}
              filter={p.metadataFilter}
              availableValues={p.metadataAvailableValues}
              onConfirm={p.onMetadataFilterChange}
              onClose={() => setFilterOpen(false)}
            />
          </div>

          <SortControls
            options={SORT_OPTIONS}
            sortKey={p.sortBy}
            order={p.sortOrder}
            onSortKey={p.onSortByChange}
            onToggleOrder={p.onSortOrderToggle}
            selectStyle={selectStyle}
            labelClassName="text-xs whitespace-nowrap"
            selectClassName="h-8 rounded-lg border px-1 text-xs"
            buttonClassName={toolButton}
            iconSize={14}
          />
          <button
            type="button"
            className={toolButton}
            title="定位当前播放的歌曲"
            disabled={!p.currentId}
            onClick={p.onScrollToCurrentTrack}
          >
            <Crosshair size={14} aria-hidden="true" />
          </button>
        </div>
      </div>

      <div
        ref={rows}
        data-testid="track-rows"
        className="scrollbar-thin min-h-0 flex-1 divide-y divide-(--tl-divide) overflow-y-auto"
        style={{ "--tl-divide": config.divideColor } as CSSProperties}
      >
        {p.paginatedTracks.length === 0 && p.lyricsLoading && p.searchType === "lyric" ? (
          <div
            data-testid="lyrics-loading"
            aria-busy="true"
            className="flex h-full flex-col items-center justify-center gap-2 py-16 text-sm"
            style={{ color: config.textSecondary }}
          >
            <LoaderCircle size={20} className="animate-spin" aria-hidden="true" />
            <div>正在加载歌词...</div>
          </div>
        ) : p.paginatedTracks.length === 0 && p.preparing ? (
          <div
            data-testid="list-preparing"
            role="status"
            aria-busy="true"
            className="flex h-full flex-col items-center justify-center gap-2 py-16 text-sm"
            style={{ color: config.textSecondary }}
          >
            <LoaderCircle size={20} className="animate-spin" aria-hidden="true" />
            <div>正在加载音乐库...</div>
          </div>
        ) : p.paginatedTracks.length === 0 ? (
          <div
            className="flex h-full flex-col items-center justify-center gap-1 py-16 text-sm"
            style={{ color: config.textMuted }}
          >
            <div>暂无匹配结果</div>
            <div className="text-xs">试试更换关键字或清空标签筛选</div>
          </div>
        ) : (
          p.paginatedTracks.map((t, i) => (
            <TrackRow
              key={t.id}
              track={t}
              selected={p.selectedIds.has(t.id)}
              active={t.id === p.currentId}
              even={i % 2 === 0}
              state={p.state}
              index={index}
              playCount={p.playCountMap[t.id]}
              lastPlayed={p.lastPlayedMap[t.id]}
              searchValue={p.searchValue}
              searchType={p.searchType}
              visibleFields={visibleFields}
              trackLyrics={p.trackLyrics}
              onToggleSelected={() => p.onToggleSelect(t.id)}
              onDoubleClick={() => p.onPlayTrack(t.id, pageIds)}
              onSetTags={(ids) => p.onQuickTag(t.id, ids)}
              onOpenMeta={refuse("扫描期间无法编辑歌曲信息", () => p.onOpenMeta(t.id))}
              onDelete={refuse("扫描期间无法删除文件", () => p.onDeleteTrack(t.id))}
              onMoveToDirectory={refuse("扫描期间无法移动文件", () =>
                t.isVirtualTrack ? p.onSetToast(VIRTUAL_MOVE_REFUSED) : setMoveTrack(t),
              )}
              onAddToPlaylist={
                p.onAddTrackToQueue
                  ? refuse("扫描期间无法添加到播放队列", () => p.onAddTrackToQueue?.(t.id))
                  : undefined
              }
            />
          ))
        )}
      </div>

      {p.filteredTracks.length > 0 ? (
        <Pagination
          currentPage={p.currentPage}
          totalPages={p.totalPages}
          pageSize={p.pageSize}
          totalItems={p.filteredTracks.length}
          onPageChange={p.onPageChange}
          onPageSizeChange={p.onPageSizeChange}
        />
      ) : null}

      <ListFieldsDialog open={fieldsOpen} onClose={() => setFieldsOpen(false)} state={p.state} setState={p.setState} />
      <MoveToDirectoryDialog
        track={moveTrack}
        libraryRoot={p.libraryRoot}
        isOpen={moveTrack !== null}
        onClose={() => setMoveTrack(null)}
        onMoved={(id, moved) => {
          p.onSetToast(`已移动 "${moved.name}" 到目录`);
          p.onReplaceTrack(id, moved);
        }}
        allTracks={p.allTracks}
      />
      <BatchMoveDialog
        isOpen={batchMoveOpen}
        onClose={() => setBatchMoveOpen(false)}
        onMove={batchMove}
        allTracks={p.allTracks}
      />
      <BatchMetadataDialog
        isOpen={batchMetaOpen}
        count={n}
        artist={metaArtist}
        album={metaAlbum}
        saving={metaSaving}
        onArtistChange={setMetaArtist}
        onAlbumChange={setMetaAlbum}
        onCancel={() => {
          setBatchMetaOpen(false);
          setMetaArtist("");
          setMetaAlbum("");
        }}
        onConfirm={batchMetadata}
      />
    </section>
  );
}
