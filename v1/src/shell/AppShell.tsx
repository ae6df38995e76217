import { useCallback, useMemo } from "react";
import { useTheme } from "../foundation/ThemeProvider";
import { ToastLine, useToast } from "../foundation/toast";
import { useTrackEdits } from "../editing/useTrackEdits";
import { LibraryView } from "../library/LibraryView";
import type { LibraryActions, ListControls } from "../library/listTypes";
import { useListControls } from "../library/useListControls";
import { ScanProgressPanel } from "../maintenance/ScanProgressPanel";
import { useScanRun } from "../maintenance/useScanRun";
import { usePlayerState } from "../player/playerState";
import { HelpDialog } from "./HelpDialog";
import { tracksFromCache, tracksFromScan } from "../editing/trackMerges";
import { SettingsDialog } from "./SettingsDialog";
import { TitleBar } from "./TitleBar";
import { useDialogFlag } from "./useDialogFlag";
import { useLibraryData } from "./useLibraryData";
import { useSettings } from "./useSettings";
import { useSidebarResize } from "./useSidebarResize";

/**
 * The page's root: composes the settings and library root, the library data, the scan run, the
 * list controls, the player and the dialogs, and hands them down.
 */
export function AppShell() {
  const { theme, config } = useTheme();
  const { toast, showToast } = useToast();

  const settings = useSettings({ showToast, scanNewRoot: (root) => scan.runLibraryScan(root) });
  const list = useListControls((size) => library.setTagState((s) => ({ ...s, pageSize: size })));
  const { onSelectDir } = list.actions;
  const library = useLibraryData({
    gate: settings.gate,
    currentGate: settings.currentGate,
    dispatchGate: settings.dispatchGate,
    showToast,
    onListReplaced: useCallback(() => onSelectDir(""), [onSelectDir]),
  });
  const scan = useScanRun({
    showToast,
    currentRoot: () => settings.currentGate().root,
    onCachedTracks: (cache) => library.replaceTracks(tracksFromCache(cache.tracks)),
    onScanned: (outcome) => library.replaceTracks(tracksFromScan(outcome.tracks, Date.now())),
  });
  const { player, setPlayer } = usePlayerState();
  const sidebar = useSidebarResize();
  const help = useDialogFlag();

  const libraryRoot = settings.gate.root;
  const { runLibraryScan } = scan;
  const { currentGate, setSettingsOpen } = settings;
  const edits = useTrackEdits({
    setAllTracks: library.setAllTracks,
    setPlayer,
    showToast,
    libraryRoot: () => currentGate().root,
  });
  const { deleteTrack, openMeta, openDelete } = edits;
  const { onQuickTag, onTracksTouched, onReplaceTrack, onUpdateTracks } = library;

  const actions = useMemo<LibraryActions>(
    () => ({
      ...list.actions,
      onScanFolder: () => {
        const root = currentGate().root;
        if (!root) {
          showToast("请先设置曲库目录", 2000);
          return;
        }
        runLibraryScan(root);
      },
      onOpenLibrarySettings: () => setSettingsOpen(true),
      onResizeStart: sidebar.onResizeStart,
      onQuickTag,
      onTracksTouched,
      onOpenMeta: openMeta,
      onDeleteTrack: openDelete,
      onSetToast: (text) => showToast(text, 2000),
      onReplaceTrack,
      onUpdateTracks,
      deleteTrack,
    }),
    [
      list.actions,
      currentGate,
      runLibraryScan,
      setSettingsOpen,
      sidebar.onResizeStart,
      onQuickTag,
      onTracksTouched,
      openMeta,
      openDelete,
      showToast,
      onReplaceTrack,
      onUpdateTracks,
      deleteTrack,
    ],
  );

  const { selectedIds, ...controls }: ListControls & { selectedIds: ReadonlySet<string> } = list.state;

  return (
    <div
      className={["app-window relative flex h-full flex-col", theme === "dark" ? "app-window-dark" : ""]
        .join(" ")
        .trim()}
      style={{ backgroundColor: config.background, color: config.text }}
      data-media-base-url={settings.mediaBaseUrl || undefined}
    >
      <LibraryView
        titleBar={<TitleBar onOpenReadme={help.open} />}
        allTracks={library.allTracks}
        state={library.tagState}
        setState={library.setTagState}
        libraryRoot={libraryRoot}
        mediaBaseUrl={settings.mediaBaseUrl}
        scanProgressDetail={scan.state.progress}
        isScanning={scan.isScanning}
        controls={controls}
        searchInput={list.searchInput}
        selectedIds={selectedIds}
        sidebarWidth={sidebar.sidebarWidth}
        isResizing={sidebar.isResizing}
        trackLyrics={list.trackLyrics}
        lyricsLoading={list.lyricsLoading}
        player={player}
        actions={actions}
      />
      <SettingsDialog
        open={settings.settingsOpen}
        onClose={() => setSettingsOpen(false)}
        libraryRoot={libraryRoot}
        autoStart={settings.autoStart}
        closeAction={settings.closeAction}
        aiIncludeLyrics={settings.aiIncludeLyrics}
        isMobile={false}
        onSave={(root, start, close, lyrics) => void settings.onSaveSettings(root, start, close, lyrics)}
      />
      <HelpDialog isOpen={help.isOpen} onClose={help.close} />
      <ScanProgressPanel
        progress={scan.state.progress}
        model={scan.state.panel}
        isCancelling={scan.state.isCancelling}
        isMinimized={scan.state.isMinimized}
        onCancel={scan.cancelScan}
        onMinimize={scan.toggleMinimized}
      />
      <ToastLine text={toast} />
    </div>
  );
}
