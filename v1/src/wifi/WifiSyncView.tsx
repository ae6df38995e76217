// The Wi-Fi sync view over the whole window: the phones found, the files of the chosen direction
// (the library's for a push, the phone's for a pull) with folders, search, tag filter, sorting
// and pages, and the transfer of the selected files or of everything, one file at a time.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Loader2, Wifi } from "lucide-react";
import { wifiCheckExistingFiles, wifiGetLibraryFiles, failureText } from "../foundation/commands";
import { dragRegion } from "../foundation/host";
import type { LibraryStateV2, TrackV2, WifiLibraryFile } from "../foundation/records";
import { noticeColors, selectedColors } from "../foundation/theme";
import { useTheme } from "../foundation/ThemeProvider";
import { buildDirTree } from "../library/dirTree";
import { DeviceBar } from "./DeviceBar";
import { SyncAllConfirm } from "./SyncAllConfirm";
import { abortRun, closeSummary, setRunEndListener, startRun, togglePause, useRunState } from "./syncRunStore";
import { SummaryCard, TransferPanel } from "./TransferPanel";
import { useWifiSession } from "./useWifiSession";
import { WifiFileList } from "./WifiFileList";
import { WifiFolderColumn } from "./WifiFolderColumn";
import {
  NO_TAG_FILTER,
  allCount,
  countByKind,
  folderPairs,
  kindTail,
  lastComponent,
  pageOfRows,
  phoneNameSet,
  selectedItems,
  syncAllSummary,
  trackLookup,
  visibleFiles,
  type SortOrder,
  type SyncDirection,
  type WifiSearchField,
  type WifiSortKey,
  type WifiTagFilter,
} from "./wifiFiles";

export interface WifiSyncViewProps {
  libraryRoot: string | null;
  state: LibraryStateV2 | null;
  tracks: readonly TrackV2[];
  onNeedRescan: () => Promise<void>;
}

const EMPTY_FILES: WifiLibraryFile[] = [];

export function WifiSyncView({ libraryRoot, state, tracks, onNeedRescan }: WifiSyncViewProps) {
  const { config, theme } = useTheme();
  const root = libraryRoot || null;
  const session = useWifiSession(root);
  const { manifest, selected, setInfo, setError } = session;
  const run = useRunState();

  const [direction, setDirection] = useState<SyncDirection>("push");
  const [files, setFiles] = useState<WifiLibraryFile[]>(EMPTY_FILES);
  const [loading, setLoading] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [folder, setFolder] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [tagFiles, setTagFiles] = useState(true);
  const [searchField, setSearchField] = useState<WifiSearchField>("all");
  const [searchText, setSearchText] = useState("");
  const [sortKey, setSortKey] = useState<WifiSortKey>("name");
  const [order, setOrder] = useState<SortOrder>("asc");
  const [tagFilter, setTagFilter] = useState<WifiTagFilter>(NO_TAG_FILTER);
  const [page, setPage] = useState(1);
  const [existingSet, setExistingSet] = useState<ReadonlySet<string>>(new Set());
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    setRunEndListener(({ info, error }) => {
      if (info !== null) setInfo(info);
      if (error !== null) setError(error);
    });
    return () => setRunEndListener(null);
  }, [setInfo, setError]);

  // The file list of the direction: the library's files for a push, the phone's for a pull.
  useEffect(() => {
    let current = true;
    const replace = (list: WifiLibraryFile[]) => {
      setFiles(list);
      setSelection(new Set());
      setPage(1);
    };
    if (!root || !manifest) {
      replace(EMPTY_FILES);
      return;
    }
    if (direction === "pull") {
      replace(manifest.files);
      return;
    }
    setLoading(true);
    wifiGetLibraryFiles(root)
      .then(
        (list) => current && replace(list),
        (e) => {
          if (!current) return;
          replace(EMPTY_FILES);
          setError(`加载文件列表失败：${failureText(e)}`);
        },
      )
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [direction, root, manifest, setError]);

  // Which of the phone's files the library already holds (pull).
  useEffect(() => {
    setExistingSet(new Set());
    if (direction !== "pull" || !root || !manifest) return;
    let current = true;
    wifiCheckExistingFiles(
      root,
      manifest.files.map((f) => f.relPath),
    ).then(
      (reply) => current && setExistingSet(new Set(reply.filter((e) => e.exists).map((e) => e.relPath))),
      (e) => console.log("检查已有文件失败:", e),
    );
    return () => {
      current = false;
    };
  }, [direction, root, manifest]);

  const phoneNames = useMemo(() => (manifest ? phoneNameSet(manifest.files) : new Set<string>()), [manifest]);
  const lookup = useMemo(() => trackLookup(tracks), [tracks]);
  const visible = useMemo(
    () =>
      visibleFiles(files, {
        tagFiles,
        folder,
        searchField,
        searchText,
        tagFilter,
        tagState: state,
        lookup,
        sortKey,
        order,
      }),
    [files, tagFiles, folder, searchField, searchText, tagFilter, state, lookup, sortKey, order],
  );
  const rows = pageOfRows(visible, page);
  const tree = useMemo(() => buildDirTree(folderPairs(direction, tracks, files)), [direction, tracks, files]);
  const summary = useMemo(
    () => syncAllSummary(direction, files, manifest?.files ?? EMPTY_FILES, tagFiles),
    [direction, files, manifest, tagFiles],
  );
  const counts = useMemo(() => countByKind(selection, files), [selection, files]);
  const existing = useCallback(
    (f: WifiLibraryFile) =>
      direction === "pull" ? existingSet.has(f.relPath) : phoneNames.has(lastComponent(f.relPath).toLowerCase()),
    [direction, existingSet, phoneNames],
  );
  const existingCount = direction === "pull" ? existingSet.size : phoneNames.size;

  const switchDirection = (next: SyncDirection) => {
    if (next === direction) return;
    setDirection(next);
    if (next === "pull") setTagFiles(false);
    setSelection(new Set());
    setSearchText("");
    setTagFilter(NO_TAG_FILTER);
    setPage(1);
  };

  const refresh = () => {
    setFiles(EMPTY_FILES);
    setSelection(new Set());
    setSearchText("");
    setFolder(null);
    setTagFilter(NO_TAG_FILTER);
    setPage(1);
    session.refresh();
  };

  const transfer = (items: WifiLibraryFile[]) => {
    if (!selected || !root) return;
    setError("");
    setInfo("");
    void startRun(
      { direction, device: selected, items, libraryRoot: root, manifestFiles: manifest?.files ?? EMPTY_FILES },
      () => void onNeedRescan(),
    );
  };

  if (!root) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2" style={{ color: config.text }}>
        <h1 className="text-lg font-semibold">WiFi 同步</h1>
        <p style={{ color: config.textSecondary }}>请先设置曲库目录以启用同步功能</p>
      </div>
    );
  }

  const message = session.error || session.info;
  return (
    <div className="flex h-full flex-col" style={{ backgroundColor: config.background, color: config.text }}>
      <header
        {...dragRegion}
        className="flex items-center gap-3 border-b py-3 pr-16 pl-4"
        style={{ borderColor: config.border }}
      >
        <Wifi size={18} aria-hidden="true" style={{ color: config.accent }} />
        <h1 className="text-base font-semibold">WiFi 同步</h1>
        {session.starting && <Loader2 size={16} className="animate-spin" aria-label="正在启动" />}
        <div className="ml-auto flex overflow-hidden rounded-lg border" style={{ borderColor: config.border }}>
          {(
            [
              ["push", "推送到手机"],
              ["pull", "从手机拉取"],
            ] as const
          ).map(([d, label]) => (
            <button
              key={d}
              type="button"
              aria-pressed={direction === d}
              className="px-3 py-1 text-sm"
              style={direction === d ? selectedColors(config) : undefined}
              onClick={() => switchDirection(d)}
            >
              {label}
            </button>
          ))}
        </div>
      </header>
      <DeviceBar
        devices={session.devices}
        selectedId={selected?.id ?? null}
        refreshDisabled={session.scanning || session.starting}
        onSelect={session.selectDevice}
        onRefresh={refresh}
        onConnect={session.connectManually}
      />
      {message && (
        <div
          role={session.error ? "alert" : "status"}
          data-testid="wifi-message"
          className="px-4 py-2 text-sm whitespace-pre-line"
          style={noticeColors(theme, session.error ? "error" : "info")}
        >
          {message}
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        <WifiFolderColumn
          tree={tree}
          allCount={allCount(direction, tracks, files)}
          folder={folder}
          expanded={expanded}
          onChoose={(f) => {
            setFolder(f);
            setPage(1);
          }}
          onToggle={(path) =>
            setExpanded((s) => {
              const next = new Set(s);
              if (!next.delete(path)) next.add(path);
              return next;
            })
          }
        />
        <WifiFileList
          page={rows}
          visible={visible}
          loading={loading}
          selection={selection}
          selectionCounts={counts}
          existing={existing}
          lookup={lookup}
          tagState={state}
          searchField={searchField}
          searchText={searchText}
          tagFilter={tagFilter}
          sortKey={sortKey}
          order={order}
          onSearchField={setSearchField}
          onSearchText={(text) => {
            setSearchText(text);
            setPage(1);
          }}
          onTagFilter={(f) => {
            setTagFilter(f);
            setPage(1);
          }}
          onSortKey={setSortKey}
          onOrder={setOrder}
          onToggle={(relPath) =>
            setSelection((s) => {
              const next = new Set(s);
              if (!next.delete(relPath)) next.add(relPath);
              return next;
            })
          }
          onSelectPage={(relPaths, on) =>
            setSelection((s) => {
              const next = new Set(s);
              for (const p of relPaths) {
                if (on) next.add(p);
                else next.delete(p);
              }
              return next;
            })
          }
          onPage={setPage}
        />
      </div>
      {run.transferring && (
        <TransferPanel
          run={run}
          onTogglePause={() => setInfo(togglePause() ? "同步已暂停" : "继续同步...")}
          onAbort={() => {
            setInfo("正在取消同步...");
            abortRun();
          }}
        />
      )}
      {!run.transferring && run.summary && <SummaryCard summary={run.summary} onClose={closeSummary} />}
      <footer
        className="flex flex-wrap items-center gap-3 border-t px-4 py-3 text-sm"
        style={{ borderColor: config.border }}
        data-testid="wifi-footer"
      >
        <span style={{ color: config.textSecondary }}>
          {selected ? `${selected.name} · ` : "未选择设备 · "}
          {counts.songs} 首歌曲{kindTail(counts)}
          {existingCount > 0 ? `（${existingCount} 首已存在将跳过）` : ""}
        </span>
        <span className="ml-auto flex items-center gap-3">
          {direction === "push" && (
            <label className="flex items-center gap-1">
              <input type="checkbox" checked={tagFiles} onChange={(e) => setTagFiles(e.target.checked)} />
              同步标签文件
            </label>
          )}
          <button
            type="button"
            className="rounded-lg px-3 py-1.5 disabled:opacity-50"
            style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
            disabled={!selected || selection.size === 0 || run.transferring}
            onClick={() => transfer(selectedItems(visible, selection, tagFiles))}
          >
            同步选中歌曲
          </button>
          <button
            type="button"
            className="rounded-lg border px-3 py-1.5 disabled:opacity-50"
            style={{ borderColor: config.border }}
            disabled={!selected || run.transferring || summary.songs.length === 0}
            onClick={() => setConfirming(true)}
          >
            同步曲库全部
          </button>
        </span>
      </footer>
      <SyncAllConfirm
        open={confirming}
        direction={direction}
        summary={summary}
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          transfer([...summary.songs, ...summary.lyrics, ...summary.states]);
        }}
      />
    </div>
  );
}
