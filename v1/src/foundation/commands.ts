// Thin typed wrappers over the native commands. Failures pass through untouched: a command's
// rejection reaches the caller as the command's own error text.
import { invokeCommand, listenEvent } from "./host";
import type {
  AIRequest,
  AIResponseFromWorker,
  AITranslateLyricRequest,
  ArtistInfo,
  BatchMetadataUpdate,
  CoverArt,
  DuplicateCheckProgress,
  DuplicateCheckResult,
  DuplicateReason,
  IgnoredDuplicate,
  LibraryCacheV2,
  LibraryStateV2,
  LyricCandidate,
  OnlineMetadataResult,
  RenameItem,
  RenameProgress,
  RenameResult,
  ScanDetailProgress,
  ScanOutcome,
  ScanResult,
  Settings,
  TrackMetadataUpdate,
  TrackV2,
  BatchHashResult,
  WifiDeviceInfo,
  WifiDownloadResult,
  WifiExistingFile,
  WifiLibraryFile,
  WifiSyncManifest,
  WifiSyncProgress,
} from "./records";

export function pickLibraryDir(): Promise<string | null> {
  return invokeCommand<string | null>("pick_library_dir");
}

export function loadSettings(): Promise<Settings> {
  return invokeCommand<Settings>("load_settings");
}

export async function saveSettings(next: Settings): Promise<void> {
  await invokeCommand("save_settings", { next });
}

export function readTagState(libraryRoot: string): Promise<LibraryStateV2 | null> {
  return invokeCommand<LibraryStateV2 | null>("read_tag_state", { libraryRoot });
}

export async function writeTagState(libraryRoot: string, state: LibraryStateV2): Promise<void> {
  await invokeCommand("write_tag_state", { libraryRoot, state });
}

export function loadLibraryCache(libraryRoot: string): Promise<LibraryCacheV2 | null> {
  return invokeCommand<LibraryCacheV2 | null>("load_library_cache", { libraryRoot });
}

/** The media server's base URL, e.g. "http://127.0.0.1:40123/". */
export function mediaBaseUrl(): Promise<string> {
  return invokeCommand<string>("media_base_url");
}

export function scanLibraryV2(libraryRoot: string): Promise<ScanResult> {
  return invokeCommand<ScanResult>("scan_library_v2_command", { libraryRoot });
}

export function updateTrackMetadata(update: TrackMetadataUpdate): Promise<TrackV2> {
  return invokeCommand<TrackV2>("update_track_metadata", update);
}

export function batchUpdateMetadata(update: BatchMetadataUpdate): Promise<TrackV2[]> {
  return invokeCommand<TrackV2[]>("batch_update_metadata", update);
}

export function moveTrackToDirectory(absPath: string, targetDir: string): Promise<TrackV2> {
  return invokeCommand<TrackV2>("move_track_to_directory", { absPath, targetDir });
}

export async function deleteTrackToTrash(args: {
  absPath: string;
  libraryRoot: string;
  deleteLyric?: boolean;
}): Promise<void> {
  await invokeCommand("delete_track_to_trash", {
    absPath: args.absPath,
    deleteLyric: args.deleteLyric ?? false,
    libraryRoot: args.libraryRoot,
  });
}

/**
 * Resolves with what went to the recycle bin (lyric files marked " (歌词)"); rejects with
 * "部分文件删除失败:" and one line per failure when any file could not be moved.
 */
export function batchDeleteTracks(args: {
  absPaths: string[];
  deleteLyrics: boolean;
  libraryRoot: string;
  mergeTagsFor?: Record<string, string>;
}): Promise<string[]> {
  return invokeCommand<string[]>("batch_delete_tracks", {
    absPaths: args.absPaths,
    deleteLyrics: args.deleteLyrics,
    libraryRoot: args.libraryRoot,
    mergeTagsFor: args.mergeTagsFor,
  });
}

export async function openFolder(absPath: string): Promise<void> {
  await invokeCommand("open_folder", { absPath });
}

export async function openFileProperties(absPath: string): Promise<void> {
  await invokeCommand("open_file_properties", { absPath });
}

export async function openExternalLink(url: string): Promise<void> {
  await invokeCommand("open_external_link", { url });
}

/** Writes a text file (UTF-8 with a byte-order mark), replacing it whole. */
export async function writeTextFile(path: string, content: string): Promise<void> {
  await invokeCommand("write_text_file", { path, content });
}

/** Lyric candidates of the online lyric services, closest duration first. */
export function searchLyrics(trackName: string, artistName?: string, duration?: number): Promise<LyricCandidate[]> {
  return invokeCommand<LyricCandidate[]>("search_lyrics", { trackName, artistName, duration });
}

/** The file's cover picture, or null when it has none. */
export async function getCoverArt(absPath: string): Promise<CoverArt | null> {
  const reply = await invokeCommand<[number[], string] | null>("get_cover_art", { absPath });
  if (reply === null || reply === undefined) return null;
  return { data: reply[0], mime: reply[1] };
}

/** Writes the image as the file's front cover. */
export async function applyCoverArt(absPath: string, imageData: number[]): Promise<void> {
  await invokeCommand("apply_cover_art", { absPath, imageData });
}

/** Metadata candidates of the online music services, best match first. */
export function searchOnlineMetadata(
  title: string,
  artist?: string,
  duration?: number,
): Promise<OnlineMetadataResult[]> {
  return invokeCommand<OnlineMetadataResult[]>("search_online_metadata", { title, artist, duration });
}

export function lookupArtistMetadata(artistMbid: string): Promise<ArtistInfo> {
  return invokeCommand<ArtistInfo>("lookup_artist_metadata", { artistMbid });
}

export function searchArtistInfoByName(artistName: string): Promise<ArtistInfo> {
  return invokeCommand<ArtistInfo>("search_artist_info_by_name", { artistName });
}

/** The bytes of an image downloaded from `url`. */
export function downloadCoverImage(url: string): Promise<number[]> {
  return invokeCommand<number[]>("download_cover_image", { url });
}

export async function ignoreDuplicateGroup(
  groupId: string,
  reason: DuplicateReason,
  filePaths: string[],
): Promise<void> {
  await invokeCommand("ignore_duplicate_group", { groupId, reason, filePaths });
}

export async function unignoreDuplicateGroup(groupId: string): Promise<void> {
  await invokeCommand("unignore_duplicate_group", { groupId });
}

export function getIgnoredDuplicates(): Promise<IgnoredDuplicate[]> {
  return invokeCommand<IgnoredDuplicate[]>("get_ignored_duplicates");
}

/** The translated lyric text only. */
export async function callAiTranslateLyric(request: AITranslateLyricRequest): Promise<string> {
  const reply = await invokeCommand<{ translated_text: string }>("call_ai_translate_lyric", { request });
  return reply.translated_text;
}

export function callAiTaggingSingle(request: AIRequest): Promise<AIResponseFromWorker> {
  return invokeCommand<AIResponseFromWorker>("call_ai_tagging_single", { request });
}

export function callAiTagging(request: AIRequest): Promise<AIResponseFromWorker> {
  return invokeCommand<AIResponseFromWorker>("call_ai_tagging", { request });
}

/** A short summary of the song's best Discogs release, or null when none fits. */
export function searchDiscogs(title: string, artist: string | null): Promise<string | null> {
  return invokeCommand<string | null>("search_discogs", { title, artist: artist ?? null });
}

export async function wifiStartSyncService(libraryRoot: string): Promise<void> {
  await invokeCommand("wifi_start_sync_service", { libraryRoot });
}

export async function wifiStopSyncService(): Promise<void> {
  await invokeCommand("wifi_stop_sync_service");
}

export function wifiGetSyncProgress(): Promise<WifiSyncProgress> {
  return invokeCommand<WifiSyncProgress>("wifi_get_sync_progress");
}

export async function wifiSetSyncProgress(progress: WifiSyncProgress): Promise<void> {
  await invokeCommand("wifi_set_sync_progress", { progress });
}

export function wifiScanNearbyDevices(): Promise<WifiDeviceInfo[]> {
  return invokeCommand<WifiDeviceInfo[]>("wifi_scan_nearby_devices");
}

export function wifiFetchRemoteManifest(deviceIp: string, devicePort: number): Promise<WifiSyncManifest> {
  return invokeCommand<WifiSyncManifest>("wifi_fetch_remote_manifest", { deviceIp, devicePort });
}

/** The library's transferable files (audio, lyrics, the two state files), sorted by `relPath`. */
export function wifiGetLibraryFiles(libraryRoot: string): Promise<WifiLibraryFile[]> {
  return invokeCommand<WifiLibraryFile[]>("wifi_get_library_files", { libraryRoot, filterDir: null });
}

export function wifiCheckExistingFiles(libraryRoot: string, relPaths: string[]): Promise<WifiExistingFile[]> {
  return invokeCommand<WifiExistingFile[]>("wifi_check_existing_files", { libraryRoot, relPaths });
}

/** The phone's files whose content the library does not hold yet. */
export function wifiFilterNewPhoneFiles(
  deviceIp: string,
  devicePort: number,
  libraryRoot: string,
): Promise<BatchHashResult[]> {
  return invokeCommand<BatchHashResult[]>("wifi_filter_new_phone_files", { deviceIp, devicePort, libraryRoot });
}

export async function wifiSendFileToDevice(args: {
  deviceIp: string;
  devicePort: number;
  filePath: string;
  relPath: string;
}): Promise<void> {
  await invokeCommand("wifi_send_file_to_device", {
    deviceIp: args.deviceIp,
    devicePort: args.devicePort,
    filePath: args.filePath,
    relPath: args.relPath,
  });
}

export function wifiDownloadFileFromDevice(args: {
  deviceIp: string;
  devicePort: number;
  relPath: string;
  savePath: string;
  libraryRoot: string;
}): Promise<WifiDownloadResult> {
  return invokeCommand<WifiDownloadResult>("wifi_download_file_from_device", {
    deviceIp: args.deviceIp,
    devicePort: args.devicePort,
    relPath: args.relPath,
    savePath: args.savePath,
    libraryRoot: args.libraryRoot,
    skipIfExists: true,
  });
}

/**
 * Subscribes to `event`, and only once the subscription is registered runs `call`; the
 * subscription ends when the call settles, before its result or failure is handed on.
 */
async function withProgress<P, R>(event: string, onEvent: (payload: P) => void, call: () => Promise<R>): Promise<R> {
  const unlisten = await listenEvent<P>(event, onEvent);
  try {
    return await call();
  } finally {
    unlisten();
  }
}

/**
 * Scans the library with progress. Once `signal` has fired the callback hears nothing more;
 * the native scan itself runs on to its end.
 */
export async function scanWithProgress(
  libraryRoot: string,
  signal: AbortSignal | undefined,
  onProgress: (progress: ScanDetailProgress) => void,
): Promise<ScanOutcome> {
  const result = await withProgress<ScanDetailProgress, ScanResult>(
    "scan_detail_progress",
    (p) => {
      if (signal?.aborted) return;
      onProgress({
        phase: p.phase,
        current: p.current,
        total: p.total,
        path: p.path,
        message: p.message,
        timestamp: p.timestamp,
      });
    },
    () => scanLibraryV2(libraryRoot),
  );
  return {
    tracks: result.tracks,
    rootName: result.rootName,
    totalFound: result.totalFound,
    failed: result.failed,
  };
}

export function findDuplicatesWithProgress(
  onProgress: (progress: DuplicateCheckProgress) => void,
): Promise<DuplicateCheckResult> {
  return withProgress<DuplicateCheckProgress, DuplicateCheckResult>(
    "duplicate_check_progress",
    (p) =>
      onProgress({
        phase: p.phase,
        current: p.current,
        total: p.total,
        groupId: p.groupId,
        message: p.message,
      }),
    () => invokeCommand<DuplicateCheckResult>("find_all_duplicates_with_progress"),
  );
}

export function batchRenameWithProgress(
  items: RenameItem[],
  onProgress: (progress: RenameProgress) => void,
): Promise<RenameResult[]> {
  return withProgress<RenameProgress, RenameResult[]>("batch-rename-progress", onProgress, () =>
    invokeCommand<RenameResult[]>("batch_rename_tracks", { items }),
  );
}

/** The message of a failure that reached the page: a text as it is, an error's message, else JSON. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch {
    // falls back to plain text below
  }
  return String(failure);
}
