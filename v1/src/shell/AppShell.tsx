import { useCallback, useMemo, useState } from "react";
import { useTheme } from "../foundation/ThemeProvider";
import { ToastLine, useToast } from "../foundation/toast";
import { useTrackEdits } from "../editing/useTrackEdits";
import { isVirtual, VIRTUAL_DELETE_REFUSED } from "../editing/virtualTracks";
import { LibraryView } from "../library/LibraryView";
import type { LibraryActions, ListControls } from "../library/listTypes";
import { useListControls } from "../library/useListControls";
import { ScanProgressPanel } from "../maintenance/ScanProgressPanel";
import { useScanRun } from "../maintenance/useScanRun";
import { PlayerBar } from "../player/PlayerBar";
import { PlayerDetailView, type PlayerTab } from "../player/PlayerDetailView";
import { useTrackLyrics } from "../player/useTrackLyrics";
import { LyricSearchDialog } from "../player/LyricSearchDialog";
import { useLyricPreview } from "../player/useLyricPreview";
import { isDesktop } from "../foundation/host";
import { usePlayerState } from "../player/playerState";
import { playedFile, usePlayback } from "../player/usePlayback";
import { useCoverArt } from "../player/useCoverArt";
import { HelpDialog } from "./HelpDialog";
import { AiBatchTagDialog } from "../ai/AiBatchTagDialog";
import { useAiBatchRun } from "../ai/useAiBatchRun";
import { mergeRenameResults, tracksFromCache, tracksFromScan } from "../editing/trackMerges";
import { BatchRenameView } from "../rename/BatchRenameView";
import { WifiSyncOverlay } from "../wifi/WifiSyncOverlay";
import { DeleteConfirmDialog } from "../track/DeleteConfirmDialog";
import { MetadataEditorDialog } from "../track/MetadataEditorDialog";
import { DuplicateManager } from "../duplicates/DuplicateManager";
import { scanLibraryV2 } from "../foundation/commands";
import { TrackInfoPanel } from "../track/TrackInfoPanel";
import { TrackTagStrip } from "../track/TrackTagStrip";
import { TagDialogs, useTagDialogs } from "./TagDialogs";
import { SettingsDialog } from "./SettingsDialog";
import { TitleBar } from "./TitleBar";
import { useDialogFlag } from "./useDialogFlag";
import { useLibraryData } from "./useLibraryData";
import { useSettings } from "./useSettings";
import { useSidebarResize } from "./useSidebarResize";
import type { TrackV2 } from "../foundation/records";

/**
 * The page's root: composes the settings and library root, the library data, the scan run, the
 * list controls, the player and the dialogs, and hands them down.
 */
/** The track with `id`; the list is not searched while no dialog names one (each render of a large list). */
function trackWithId(tracks: readonly TrackV2[], id: string | null): TrackV2 | null {
  return id === null ? null : (tracks.find((t) => t.id === id) ?? null);
}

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
  const tagDialogs = useTagDialogs();

  const libraryRoot = settings.gate.root;
  const { runLibraryScan } = scan;
  const { currentGate, setSettingsOpen } = settings;
  const edits = useTrackEdits({
    setAllTracks: library.setAllTracks,
    setPlayer,
    showToast,
    libraryRoot: () => currentGate().root,
  });
  const { deleteTrack, openMeta } = edits;
  const { allTracks } = library;
  const openDeleteRaw = edits.openDelete;
  // A virtual track's file is its whole album: it is never sent to the trash on its own.
  const openDelete = useCallback(
    (trackId: string) => {
      if (isVirtual(allTracks.find((t) => t.id === trackId))) showToast(VIRTUAL_DELETE_REFUSED, 3000);
      else openDeleteRaw(trackId);
    },
    [allTracks, openDeleteRaw, showToast],
  );
  const playback = usePlayback({
    player,
    setPlayer,
    allTracks: library.allTracks,
    mediaBaseUrl: settings.mediaBaseUrl,
    showToast,
    onClearSelection: list.actions.onClearSelection,
  });
  const coverUrl = useCoverArt(playedFile(playback.currentTrack));
  const lyrics = useTrackLyrics(playback.currentTrack, settings.mediaBaseUrl);
  const [detail, setDetail] = useState<{ open: boolean; tab: PlayerTab; count: number }>({
    open: false,
    tab: "lyric",
    count: 0,
  });
  const openDetail = (tab: PlayerTab) => setDetail((d) => ({ open: true, tab, count: d.count + 1 }));
  const [lyricSearchOpen, setLyricSearchOpen] = useState(false);
  const [renameOpen, setRenameOpen] = useState(false);
  const [syncOpen, setSyncOpen] = useState(false);
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);
  const { setAllTracks } = library;
  // Reloads the list after duplicates were deleted: a plain scan, without the scan panel; the
  // chosen folder stays.
  const refreshAfterDuplicates = useCallback(async () => {
    const root = currentGate().root;
    if (!root) return;
    try {
      const result = await scanLibraryV2(root);
      setAllTracks(tracksFromScan(result.tracks, Date.now()));
    } catch (e) {
      console.error("刷新曲库失败:", e);
    }
  }, [currentGate, setAllTracks]);
  const preview = useLyricPreview({
    playMode: playback.playMode,
    setPlayMode: playback.setPlayMode,
    currentTrack: playback.currentTrack,
    setLyricsDirectly: lyrics.setLyricsDirectly,
    setTrackLyrics: list.actions.setTrackLyrics,
    showToast,
    openLyricTab: () => openDetail("lyric"),
    openSearch: () => setLyricSearchOpen(true),
  });
  const { byId } = playback;
  const records = (ids: readonly string[]) => ids.flatMap((id) => byId.get(id) ?? []);
  const playlist = useMemo(() => records(player.playQueue), [byId, player.playQueue]);
  const playHistory = useMemo(() => records(player.playHistory), [byId, player.playHistory]);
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
      onSetToast: (text, delayMs = 2000) => showToast(text, delayMs),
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
  const pauseMainPlayer = () => {
    playback.pause();
    setPlayer((p) => (p.isPlaying ? { ...p, isPlaying: false } : p));
  };
  const aiRun = useAiBatchRun({
    allTracks: library.allTracks,
    tagState: library.tagState,
    setTagState: library.setTagState,
    selectedIds,
    aiIncludeLyrics: settings.aiIncludeLyrics,
    mediaBaseUrl: settings.mediaBaseUrl,
    showToast,
    onTracksTouched,
    onClearSelection: list.actions.onClearSelection,
  });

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
        selectedIds={selectedIds}
        sidebarWidth={sidebar.sidebarWidth}
        isResizing={sidebar.isResizing}
        trackLyrics={list.trackLyrics}
        lyricsLoading={list.lyricsLoading}
        libraryLoading={settings.settingsPending || library.loading}
        player={player}
        actions={actions}
        extraActions={{
          ...tagDialogs.openers,
          onOpenBatchRename: () => setRenameOpen(true),
          onOpenAIBatchTagger: aiRun.onOpenAIBatchTagger,
          onOpenSync: () => setSyncOpen(true),
          onOpenDuplicateManager: () => setDuplicatesOpen(true),
          onPlayDir: playback.onPlayDir,
          onPlayTrack: playback.onPlayTrack,
          onAddSelectedToQueue: playback.onAddSelectedToQueue,
          onAddTrackToQueue: playback.onAddTrackToQueue,
        }}
      />
      <PlayerBar
        currentTrack={playback.currentTrack}
        coverUrl={coverUrl}
        isPlaying={player.isPlaying}
        playMode={playback.playMode}
        volume={playback.volume}
        isMuted={playback.isMuted}
        currentTime={playback.currentTime}
        duration={playback.duration}
        playQueueLength={player.playQueue.length}
        onTogglePlay={playback.onTogglePlay}
        onPrev={playback.onPrev}
        onNext={playback.onNext}
        onTogglePlayMode={playback.onTogglePlayMode}
        onToggleMute={playback.onToggleMute}
        onVolumeChange={playback.onVolumeChange}
        onProgressChange={playback.onProgressChange}
        onOpenPlayerDetail={() => openDetail("lyric")}
        onOpenPlaylist={() => {
          if (player.playQueue.length === 0) showToast("播放队列为空", 2000);
          else openDetail("list");
        }}
        audioRef={playback.audioRef}
      />
      <PlayerDetailView
        isOpen={detail.open}
        openCount={detail.count}
        onClose={() => setDetail((d) => ({ ...d, open: false }))}
        currentTrack={playback.currentTrack}
        isPlaying={player.isPlaying}
        onTogglePlay={playback.onTogglePlay}
        onPrev={playback.onPrev}
        onNext={playback.onNext}
        currentTime={playback.currentTime}
        duration={playback.duration}
        onProgressChange={playback.onProgressChange}
        playMode={playback.playMode}
        onTogglePlayMode={playback.onTogglePlayMode}
        volume={playback.volume}
        isMuted={playback.isMuted}
        onVolumeChange={playback.onVolumeChange}
        playlist={playlist}
        currentIndex={playlist.findIndex((t) => t.id === player.currentId)}
        onPlayFromList={playback.onPlayFromList}
        initialTab={detail.tab}
        lyricsStatus={lyrics.lyricsStatus}
        lyrics={lyrics.lyrics}
        setLyricsDirectly={lyrics.setLyricsDirectly}
        onRemoveFromQueue={playback.onRemoveFromQueue}
        onClearQueue={playback.onClearQueue}
        playHistory={playHistory}
        isDesktop={isDesktop()}
        onSearchLyrics={() => setLyricSearchOpen(true)}
        isLyricPreviewMode={preview.isLyricPreviewMode}
        previewLyrics={preview.previewLyrics}
        previewActiveIndex={preview.previewActiveIndex}
        onPreviewChangeIndex={preview.setPreviewActiveIndex}
        onPreviewAdopt={() => void preview.adopt()}
        onPreviewCancel={preview.cancel}
        tagStrip={
          playback.currentTrack && (
            <TrackTagStrip
              track={playback.currentTrack}
              tagState={library.tagState}
              setTagState={library.setTagState}
              onOpenTagManager={tagDialogs.openers.onOpenManageTags}
              onPauseMainPlayer={pauseMainPlayer}
            />
          )
        }
        infoPanel={
          <TrackInfoPanel
            track={playback.currentTrack}
            tagState={library.tagState}
            playCountMap={player.playCountMap}
            lastPlayedMap={player.lastPlayedMap}
            setTagState={library.setTagState}
            onOpenMeta={() => {
              if (scan.isScanning) showToast("扫描期间无法编辑歌曲信息", 2000);
              else if (playback.currentTrack) openMeta(playback.currentTrack.id);
            }}
            isDesktop={isDesktop()}
            onOpenDeleteModal={(id) => {
              if (scan.isScanning) showToast("扫描期间无法删除文件", 2000);
              else openDelete(id);
            }}
            onStorySaved={(id) => onTracksTouched([id])}
          />
        }
      />
      <LyricSearchDialog
        open={lyricSearchOpen}
        onClose={() => setLyricSearchOpen(false)}
        track={playback.currentTrack}
        onPreview={preview.enter}
      />
      <TagDialogs
        open={tagDialogs.open}
        close={tagDialogs.close}
        state={library.tagState}
        setState={library.setTagState}
        allTracks={library.allTracks}
        onTracksTouched={onTracksTouched}
        onClearSelection={list.actions.onClearSelection}
        onToast={(text) => showToast(text, 3000)}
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
      <AiBatchTagDialog
        open={aiRun.reviewOpen}
        previewItems={aiRun.previewItems}
        state={library.tagState}
        onApply={aiRun.applyAiRecommendations}
        onClose={aiRun.closeReview}
        mediaBaseUrl={settings.mediaBaseUrl}
        onPauseMainPlayer={pauseMainPlayer}
      />
      <HelpDialog isOpen={help.isOpen} onClose={help.close} />
      <MetadataEditorDialog
        open={edits.metaTargetId !== null}
        onClose={edits.closeMeta}
        track={trackWithId(allTracks, edits.metaTargetId)}
        onSave={(edit) => void edits.saveTrackMetadata(edit)}
        disabled={scan.isScanning}
        disabledReason="扫描期间无法编辑"
        kept={edits.keptEdit}
      />
      <DeleteConfirmDialog
        open={edits.deleteTargetId !== null}
        onClose={edits.closeDelete}
        track={trackWithId(allTracks, edits.deleteTargetId)}
        onConfirm={(deleteLyric) => {
          const track = allTracks.find((t) => t.id === edits.deleteTargetId);
          if (track) void deleteTrack(track.id, track.absPath, deleteLyric);
          edits.closeDelete();
        }}
      />
      <ScanProgressPanel
        progress={scan.state.progress}
        model={scan.state.panel}
        isCancelling={scan.state.isCancelling}
        isMinimized={scan.state.isMinimized}
        onCancel={scan.cancelScan}
        onMinimize={scan.toggleMinimized}
      />
      {renameOpen && (
        <BatchRenameView
          tracks={library.allTracks}
          onClose={() => setRenameOpen(false)}
          onUpdateTracks={(results) => library.setAllTracks((list) => mergeRenameResults(list, results))}
          onSetToast={(text) => showToast(text, 3000)}
        />
      )}
      {syncOpen && (
        <WifiSyncOverlay
          libraryRoot={libraryRoot}
          state={library.tagState}
          tracks={library.allTracks}
          currentRoot={() => currentGate().root}
          setAllTracks={library.setAllTracks}
          onClose={() => setSyncOpen(false)}
        />
      )}
      <DuplicateManager
        isOpen={duplicatesOpen}
        onClose={() => setDuplicatesOpen(false)}
        mediaBaseUrl={settings.mediaBaseUrl}
        libraryRoot={libraryRoot}
        tagState={library.tagState}
        setTagState={library.setTagState}
        onPauseMainPlayer={() => {
          if (playback.audioRef.current?.paused === false) playback.pause();
        }}
        onRefreshLibrary={refreshAfterDuplicates}
      />
      <ToastLine text={toast} />
    </div>
  );
}
