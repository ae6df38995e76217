import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import {
  loadLibraryCache,
  loadSettings,
  mediaBaseUrl as fetchMediaBaseUrl,
  readTagState,
  saveSettings,
  scanWithProgress,
} from "../foundation/commands";
import type { CloseAction, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { ToastLine, useToast } from "../foundation/toast";
import { defaultTagState, normalizeTagState, setTrackTags } from "../library/tagModel";
import { useTagStatePersistence } from "../library/tagStatePersistence";
import { ScanProgressPanel } from "../maintenance/ScanProgressPanel";
import { HelpDialog } from "./HelpDialog";
import { LibraryView } from "../library/LibraryView";
import {
  failureText,
  mergeBatchUpdated,
  mergeMovedTrack,
  touchTracks,
  tracksFromCache,
  tracksFromScan,
} from "./merges";
import { SettingsDialog } from "./SettingsDialog";
import { gateReducer, INITIAL_GATE, isCurrentLoad } from "./tagStateGate";
import { TitleBar } from "./TitleBar";
import { checkForUpdates } from "./updateCheck";
import { useTrackEdits } from "./useTrackEdits";
import {
  EMPTY_METADATA_FILTER,
  isScanning as progressIsScanning,
  ROOT_DIR_KEY,
  scanErrorRecord,
  scanStartRecord,
  type LibraryActions,
  type ListControls,
  type MetadataFilter,
  type PageSize,
  type PlayerIds,
  type ScanProgressRecord,
  type SearchType,
  type ShellTagState,
  type SortBy,
  type SortOrder,
} from "./types";

export const SEARCH_DELAY_MS = 150;
export const SCAN_AFTER_SETTINGS_MS = 100;
export const CANCEL_CLOSE_MS = 500;
export const SIDEBAR_MIN = 180;
export const SIDEBAR_MAX = 400;

/** Refused while an earlier scan call (also a detached one) has not settled. */
export const SCAN_BUSY_TEXT = "已有扫描正在进行，请稍后再试";

function rootOf(value: string | null | undefined): string {
  return typeof value === "string" && value.trim() !== "" ? value : "";
}

/** The scan run the page follows: its root and its cancellation token. */
interface ScanRun {
  root: string;
  token: AbortController;
}

const INITIAL_PLAYER: PlayerIds = {
  currentId: null,
  isPlaying: false,
  playQueue: [],
  playHistory: [],
  playCountMap: {},
  lastPlayedMap: {},
};

/**
 * The page's root: owns the library list, the tag-state document, the settings, the scan, the
 * list controls, the selection, the dialogs and the toast line, and hands them down.
 */
export function AppShell() {
  const { theme, config } = useTheme();
  const { toast, showToast } = useToast();

  const [gate, dispatchGate] = useReducer(gateReducer, INITIAL_GATE);
  const libraryRoot = gate.root;
  const [closeAction, setCloseAction] = useState<CloseAction>("exit");
  const [aiIncludeLyrics, setAiIncludeLyrics] = useState(false);
  const [autoStart, setAutoStart] = useState(false);
  const [mediaBaseUrl, setMediaBaseUrl] = useState("");

  const [tagState, setTagState] = useState<ShellTagState>(() => defaultTagState());
  const [allTracks, setAllTracks] = useState<TrackV2[]>([]);

  const [searchType, setSearchType] = useState<SearchType>("all");
  const [searchInput, setSearchInput] = useState("");
  const [searchValue, setSearchValue] = useState("");
  const [metadataFilter, setMetadataFilter] = useState<MetadataFilter>(EMPTY_METADATA_FILTER);
  const [selectedTagIds, setSelectedTagIds] = useState<ReadonlySet<string>>(() => new Set());
  const [filterUntagged, setFilterUntagged] = useState(false);
  const [selectedDir, setSelectedDir] = useState("");
  const [expandedDirs, setExpandedDirs] = useState<ReadonlySet<string>>(() => new Set([ROOT_DIR_KEY]));
  const [sortBy, setSortBy] = useState<SortBy>("name");
  const [sortOrder, setSortOrder] = useState<SortOrder>("asc");
  const [currentPage, setCurrentPage] = useState(1);
  const [pageSize, setPageSize] = useState<PageSize>(20);
  const [selectedIds, setSelectedIds] = useState<ReadonlySet<string>>(() => new Set());
  const [trackLyrics, setTrackLyrics] = useState<ReadonlyMap<string, string>>(() => new Map());
  const [lyricsLoading, setLyricsLoading] = useState(false);

  const [scanProgressDetail, setScanProgressDetail] = useState<ScanProgressRecord | null>(null);
  const [isCancelling, setIsCancelling] = useState(false);
  const [isMinimized, setIsMinimized] = useState(false);

  const [sidebarWidth, setSidebarWidth] = useState(240);
  const [isResizing, setIsResizing] = useState(false);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [player, setPlayer] = useState<PlayerIds>(INITIAL_PLAYER);

  // Values read by callbacks that complete later.
  const alive = useRef(true);
  const gateRef = useRef(gate);
  gateRef.current = gate;
  const tracksRef = useRef(allTracks);
  tracksRef.current = allTracks;
  const progressRef = useRef(scanProgressDetail);
  progressRef.current = scanProgressDetail;
  const scanRun = useRef<ScanRun | null>(null);
  const scanPending = useRef(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const started = useRef(false);
  const everHadTracks = useRef(false);

  const isScanning = progressIsScanning(scanProgressDetail);
  const edits = useTrackEdits({ setAllTracks, setPlayer, showToast, libraryRoot: () => gateRef.current.root });
  const { deleteTrack, openMeta, openDelete } = edits;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      scanRun.current?.token.abort();
      if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    };
  }, []);

  // Start-up: settings, the silent update check and the media base URL, not waiting on each other.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    loadSettings().then(
      (s) => {
        if (!alive.current) return;
        setCloseAction(s.closeAction ?? "exit");
        setAiIncludeLyrics(s.aiIncludeLyrics ?? false);
        setAutoStart(s.autoStart ?? false);
        const root = rootOf(s.libraryRoot);
        if (root) {
          dispatchGate({ type: "rootChanged", root });
        } else {
          dispatchGate({ type: "noRoot" });
          setSettingsOpen(true);
        }
      },
      (e: unknown) => {
        console.error("[DEBUG] 加载设置失败:", e);
        if (!alive.current) return;
        dispatchGate({ type: "noRoot" });
        setSettingsOpen(true);
      },
    );
    void checkForUpdates(true);
    fetchMediaBaseUrl().then(
      (url) => {
        if (alive.current && typeof url === "string") setMediaBaseUrl(url);
      },
      () => {},
    );
  }, []);

  // The library load: once per new non-empty root; answers for an earlier root are dropped.
  useEffect(() => {
    const root = gate.root;
    const seq = gate.loadSeq;
    if (!root) return;
    let dropped = false;
    Promise.all([readTagState(root), loadLibraryCache(root)]).then(
      ([doc, cache]) => {
        if (dropped || !alive.current || !isCurrentLoad(gateRef.current, root, seq)) return;
        if (doc) setTagState(normalizeTagState(doc));
        if (cache && Array.isArray(cache.tracks) && cache.tracks.length > 0) {
          setAllTracks(tracksFromCache(cache.tracks));
          setSelectedDir("");
        }
        dispatchGate({ type: "loadSucceeded", root, seq });
      },
      (e: unknown) => {
        if (dropped || !alive.current || !isCurrentLoad(gateRef.current, root, seq)) return;
        console.error("加载失败:", e);
        showToast("加载失败: " + (e instanceof Error ? e.message : "unknown error"), 3000);
        dispatchGate({ type: "loadFailed", root, seq });
      },
    );
    return () => {
      dropped = true;
    };
  }, [gate.root, gate.loadSeq, showToast]);

  useTagStatePersistence(libraryRoot, gate.hydrated, tagState);

  useEffect(() => {
    if (everHadTracks.current || allTracks.length === 0) return;
    everHadTracks.current = true;
    setSelectedDir("");
  }, [allTracks]);

  const runLibraryScan = useCallback(
    (root: string) => {
      if (scanPending.current) {
        showToast(SCAN_BUSY_TEXT, 2000);
        return;
      }
      scanPending.current = true;
      const run: ScanRun = { root, token: new AbortController() };
      scanRun.current = run;
      const { signal } = run.token;
      let earlyRefreshDone = false;
      setScanProgressDetail(scanStartRecord());
      setIsCancelling(false);

      const followed = () => !signal.aborted && alive.current;
      // A result for a root that is no longer the current one must not replace its list.
      const forCurrentRoot = () => gateRef.current.root === root;

      scanWithProgress(root, signal, (p) => {
        if (!followed()) return;
        setScanProgressDetail(p);
        if (p.phase !== "acoustid" || earlyRefreshDone) return;
        earlyRefreshDone = true;
        setIsMinimized(true);
        loadLibraryCache(root).then(
          (cache) => {
            if (!followed() || !forCurrentRoot()) return;
            if (cache && Array.isArray(cache.tracks) && cache.tracks.length > 0) {
              setAllTracks(tracksFromCache(cache.tracks));
              setSelectedDir("");
            }
          },
          () => {},
        );
      })
        .then(
          (outcome) => {
            if (!alive.current) return;
            if (signal.aborted) {
              showToast("扫描已取消", 2500);
              return;
            }
            if (!forCurrentRoot()) {
              console.warn("扫描结果已丢弃：曲库目录已更改", root);
              return;
            }
            const tracks = tracksFromScan(outcome.tracks, Date.now());
            setAllTracks(tracks);
            if (tracks.length > 0) setSelectedDir("");
          },
          (failure: unknown) => {
            if (!alive.current) return;
            if (signal.aborted) {
              showToast("扫描已取消", 2500);
              return;
            }
            const message = failureText(failure);
            setScanProgressDetail(scanErrorRecord(message));
            showToast(`扫描失败: ${message}`, 3000);
          },
        )
        .finally(() => {
          scanPending.current = false;
        });
    },
    [showToast],
  );

  const cancelScan = useCallback(() => {
    const p = progressRef.current;
    if (progressIsScanning(p)) {
      const text = [
        "确定要取消扫描吗？",
        `已处理 ${p?.current ?? 0} / ${p?.total ?? 0} 个文件`,
        "已处理的数据会自动保存，下次扫描时会继续。",
      ].join("\n\n");
      if (!window.confirm(text)) return;
    }
    const run = scanRun.current;
    setIsCancelling(true);
    // Closing a finished run's panel only closes it: after "complete" the host still writes the
    // cache and answers, and that answer must land in the list, not be dropped as cancelled.
    if (progressIsScanning(p)) run?.token.abort();
    setTimeout(() => {
      // A newer run started meanwhile keeps its panel.
      if (!alive.current || scanRun.current !== run) return;
      setScanProgressDetail(null);
      setIsCancelling(false);
      setIsMinimized(false);
    }, CANCEL_CLOSE_MS);
  }, []);

  const onScanFolder = useCallback(() => {
    const root = gateRef.current.root;
    if (!root) {
      showToast("请先设置曲库目录", 2000);
      return;
    }
    runLibraryScan(root);
  }, [runLibraryScan, showToast]);

  const onSaveSettings = useCallback(
    async (root: string, nextAutoStart: boolean, nextCloseAction: CloseAction, nextAiIncludeLyrics: boolean) => {
      setAutoStart(nextAutoStart);
      setCloseAction(nextCloseAction);
      setAiIncludeLyrics(nextAiIncludeLyrics);
      try {
        await saveSettings({
          libraryRoot: root,
          closeAction: nextCloseAction,
          aiIncludeLyrics: nextAiIncludeLyrics,
          autoStart: nextAutoStart,
        });
      } catch (e) {
        console.error("保存设置失败:", e);
        return;
      }
      if (!alive.current) return;
      const next = rootOf(root);
      if (next === gateRef.current.root) {
        setSettingsOpen(false);
        return;
      }
      dispatchGate({ type: "rootChanged", root: next });
      showToast(next ? "已设置曲库目录" : "已清空曲库目录", 2000);
      setSettingsOpen(false);
      if (next) {
        setTimeout(() => {
          if (alive.current) runLibraryScan(next);
        }, SCAN_AFTER_SETTINGS_MS);
      }
    },
    [runLibraryScan, showToast],
  );

  // Sidebar resizing: while the button is held the width follows the pointer.
  useEffect(() => {
    if (!isResizing) return;
    const onMove = (e: MouseEvent) => setSidebarWidth(Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, e.clientX)));
    const onUp = () => setIsResizing(false);
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
    };
  }, [isResizing]);

  const actions = useMemo<LibraryActions>(() => {
    const toggleIn = (set: ReadonlySet<string>, id: string) => {
      const next = new Set(set);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    };
    return {
      onScanFolder,
      onOpenLibrarySettings: () => setSettingsOpen(true),
      onResizeStart: (e) => {
        e.preventDefault();
        setIsResizing(true);
      },
      onToggleSelect: (id) => setSelectedIds((s) => toggleIn(s, id)),
      onClearSelection: () => setSelectedIds(new Set()),
      onSetAllInView: (checked, ids) =>
        setSelectedIds((s) => {
          const next = new Set(s);
          for (const id of ids) {
            if (checked) next.add(id);
            else next.delete(id);
          }
          return next;
        }),
      onToggleFilterTag: (tagId) => {
        setSelectedTagIds((s) => toggleIn(s, tagId));
        setFilterUntagged(false);
      },
      onToggleFilterUntagged: () => {
        setFilterUntagged((f) => !f);
        setSelectedTagIds(new Set());
      },
      onClearTagFilter: () => {
        setSelectedTagIds(new Set());
        setFilterUntagged(false);
      },
      onSelectDir: setSelectedDir,
      onToggleExpandDir: (key) => setExpandedDirs((s) => toggleIn(s, key)),
      onSearchValueChange: (text) => {
        setSearchInput(text);
        if (searchTimer.current !== null) clearTimeout(searchTimer.current);
        searchTimer.current = setTimeout(() => {
          searchTimer.current = null;
          setSearchValue(text);
        }, SEARCH_DELAY_MS);
      },
      onSearchTypeChange: setSearchType,
      onMetadataFilterChange: setMetadataFilter,
      onSortByChange: setSortBy,
      onSortOrderToggle: () => setSortOrder((o) => (o === "asc" ? "desc" : "asc")),
      onPageChange: setCurrentPage,
      onPageSizeChange: (size) => {
        setPageSize(size);
        setTagState((s) => ({ ...s, pageSize: size }));
      },
      onQuickTag: (trackId, tagIds) => {
        const track = tracksRef.current.find((t) => t.id === trackId);
        if (!track) return;
        setTagState((s) => setTrackTags(s, track, tagIds));
        setAllTracks((list) => touchTracks(list, [trackId], Date.now()));
      },
      onTracksTouched: (ids) => setAllTracks((list) => touchTracks(list, ids, Date.now())),
      onOpenMeta: openMeta,
      onDeleteTrack: openDelete,
      onSetToast: (text) => showToast(text, 2000),
      onReplaceTrack: (trackId, moved) => setAllTracks((list) => mergeMovedTrack(list, trackId, moved)),
      onUpdateTracks: (updated) => setAllTracks((list) => mergeBatchUpdated(list, updated)),
      deleteTrack,
      setTrackLyrics,
      setLyricsLoading,
    };
  }, [onScanFolder, deleteTrack, openMeta, openDelete, showToast]);

  const controls: ListControls = {
    searchType,
    searchValue,
    metadataFilter,
    selectedTagIds,
    filterUntagged,
    selectedDir,
    expandedDirs,
    sortBy,
    sortOrder,
    currentPage,
    pageSize,
  };

  return (
    <div
      className={["app-window relative flex h-full flex-col", theme === "dark" ? "app-window-dark" : ""]
        .join(" ")
        .trim()}
      style={{ backgroundColor: config.background, color: config.text }}
      data-media-base-url={mediaBaseUrl || undefined}
    >
      <LibraryView
        titleBar={<TitleBar onOpenReadme={() => setHelpOpen(true)} />}
        allTracks={allTracks}
        state={tagState}
        setState={setTagState}
        libraryRoot={libraryRoot}
        mediaBaseUrl={mediaBaseUrl}
        scanProgressDetail={scanProgressDetail}
        isScanning={isScanning}
        controls={controls}
        searchInput={searchInput}
        selectedIds={selectedIds}
        sidebarWidth={sidebarWidth}
        isResizing={isResizing}
        trackLyrics={trackLyrics}
        lyricsLoading={lyricsLoading}
        player={player}
        actions={actions}
      />
      <SettingsDialog
        open={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        libraryRoot={libraryRoot}
        autoStart={autoStart}
        closeAction={closeAction}
        aiIncludeLyrics={aiIncludeLyrics}
        isMobile={false}
        onSave={(root, start, close, lyrics) => void onSaveSettings(root, start, close, lyrics)}
      />
      <HelpDialog isOpen={helpOpen} onClose={() => setHelpOpen(false)} />
      <ScanProgressPanel
        progress={scanProgressDetail}
        isCancelling={isCancelling}
        isMinimized={isMinimized}
        onCancel={cancelScan}
        onMinimize={() => setIsMinimized((m) => !m)}
      />
      <ToastLine text={toast} />
    </div>
  );
}
