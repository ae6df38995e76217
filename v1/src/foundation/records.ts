// The JSON records that travel between the page and the native commands.

/** One library track as the native side writes it; optional members are absent, never null. */
export interface TrackV2 {
  id: string;
  name: string;
  relPath: string;
  absPath: string;
  size: number;
  lastModified: number;
  fileHash: string;
  acoustId: string;
  duration?: number;
  format?: string;
  bitrate?: number;
  title?: string;
  artist?: string;
  album?: string;
  year?: string;
  genre?: string;
  trackNumber?: number;
  country?: string;
  artistType?: string;
  artistGender?: string;
  source: string;
  version: number;
  systemModifiedAt?: number;
  isVirtualTrack: boolean;
  sourceFilePath?: string;
  cueFilePath?: string;
  trackIndex?: number;
  startTime?: number;
  endTime?: number;
  hasLyric: boolean;
}

export type CloseAction = "exit" | "minimize_to_tray";

export interface Settings {
  libraryRoot?: string | null;
  closeAction?: CloseAction;
  aiIncludeLyrics?: boolean;
  autoStart?: boolean;
}

export interface LibraryCacheV2 {
  version: number;
  lastScan: number;
  tracks: TrackV2[];
  acoustIndex?: Record<string, number[]>;
}

export interface Tag {
  id: string;
  groupId: string;
  name: string;
  color?: string | null;
}

export interface TagGroup {
  id: string;
  name: string;
  order: number;
  color: string;
  tags: Tag[];
  aiEnabled?: boolean;
  aiDescription?: string | null;
}

export interface RuleCondition {
  id: string;
  field: string;
  operator: string;
  value?: unknown;
  caseSensitive?: boolean;
}

export interface RuleAction {
  type: string;
  tagIds: string[];
}

export interface AutoTagRule {
  id: string;
  name: string;
  enabled: boolean;
  order: number;
  conditions: RuleCondition[];
  conditionLogic: string;
  actions: RuleAction[];
  createdAt: number;
  updatedAt: number;
}

/** The tag-state document of a library. */
export interface LibraryStateV2 {
  version: number;
  tagGroups: TagGroup[];
  audioAssignments: Record<string, string[]>;
  trackStories?: Record<string, string>;
  trackListFields?: string[];
  autoTagRules?: AutoTagRule[];
}

export type ScanPhase = "start" | "listing" | "fingerprint" | "acoustid" | "complete";

/** The payload of `scan_detail_progress`; the per-file hashing events carry no timestamp. */
export interface ScanDetailProgress {
  phase: ScanPhase;
  current: number;
  total: number;
  path: string | null;
  message: string | null;
  timestamp?: number;
}

export interface ScanResult {
  tracks: TrackV2[];
  rootName: string;
  totalFound: number;
  added: number;
  modified: number;
  removed: number;
  failed: [string, string][];
}

/** What `scanWithProgress` hands back: the scan result without its change counts. */
export type ScanOutcome = Pick<ScanResult, "tracks" | "rootName" | "totalFound" | "failed">;

export interface TrackMetadataUpdate {
  absPath: string;
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  year?: string | null;
  genre?: string | null;
  trackNumber?: number | null;
  fileName?: string | null;
  country?: string | null;
  artistType?: string | null;
  artistGender?: string | null;
}

/** One metadata candidate found online; absent values are null. */
export interface OnlineMetadataResult {
  title: string;
  artist: string;
  album?: string | null;
  year?: string | null;
  genre?: string | null;
  trackNumber?: number | null;
  /** Seconds. */
  duration?: number | null;
  coverUrl?: string | null;
  country?: string | null;
  artistType?: string | null;
  artistGender?: string | null;
  /** "iTunes" or "MusicBrainz". */
  source: string;
  sourceId?: string | null;
  artistMbid?: string | null;
}

/** An artist's kind, gender and country as labels. */
export interface ArtistInfo {
  artistType?: string | null;
  artistGender?: string | null;
  country?: string | null;
}

export interface BatchMetadataUpdate {
  absPaths: string[];
  artist?: string | null;
  album?: string | null;
}

export type DuplicateReason = "fileHash" | "acoustId" | "metadata" | "fileName" | "fingerprintSimilar";

export interface FileRelation {
  otherFileIndex: number;
  reason: DuplicateReason;
  similarity?: number | null;
}

export interface DuplicateGroup {
  groupId: string;
  dupType: "certain" | "possible";
  reason: DuplicateReason;
  similarity: number | null;
  tracks: TrackV2[];
  bestQualityIndex: number;
  fileRelations?: Record<string, FileRelation[]> | null;
}

export interface DuplicateCheckResult {
  certainGroups: DuplicateGroup[];
  possibleGroups: DuplicateGroup[];
}

export interface DuplicateCheckProgress {
  phase: "scanning" | "calculating" | "complete";
  current: number;
  total: number;
  groupId: string | null;
  message: string;
}

export interface IgnoredDuplicate {
  groupId: string;
  reason: DuplicateReason;
  filePaths: string[];
  ignoredAt: number;
}

export interface RenameItem {
  absPath: string;
  targetName: string;
}

export interface RenameResult {
  absPath: string;
  oldName: string;
  newName: string;
  expectedName: string;
  success: boolean;
  hasConflict: boolean;
  error: string | null;
  track: TrackV2 | null;
}

export interface RenameProgress {
  current: number;
  total: number;
}

export interface CoverArt {
  data: number[];
  mime: string;
}

export interface AISongInput {
  id: string;
  filePath: string;
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  existingTags?: string[] | null;
  lyrics?: string | null;
  webInfo?: string | null;
}

export interface AITagInput {
  groupName: string;
  tags: string[];
  description?: string | null;
}

export interface AIExample {
  title: string;
  artist?: string | null;
  tags: Record<string, string[]>;
}

export interface AIRequest {
  songs: AISongInput[];
  tags: AITagInput[];
  examples?: AIExample[];
}

export interface AIResponseFromWorker {
  songs: { id: string; filePath: string; tags: Record<string, string[]> }[];
}

/** One lyric found online, as `search_lyrics` answers it. */
export interface LyricCandidate {
  id: number;
  name: string;
  trackName: string;
  artistName: string;
  albumName: string;
  duration: number;
  instrumental: boolean;
  plainLyrics: string | null;
  syncedLyrics: string | null;
}

export interface AITranslateLyricRequest {
  lyricText: string;
  targetLanguage: string;
}

/** The phases of the page's scan progress record: the scan's own, plus "error", which only the page makes. */
export type ScanProgressPhase = ScanPhase | "error";

/**
 * The page's scan progress record: a `scan_detail_progress` payload as it arrived, the "listing"
 * record (0 of 0) the page shows at the start of a run, or its "error" record with the failure text.
 */
export type ScanProgressRecord = Omit<ScanDetailProgress, "phase"> & { phase: ScanProgressPhase };

/** The record shown when a run starts. */
export function scanStartRecord(): ScanProgressRecord {
  return { phase: "listing", current: 0, total: 0, path: null, message: null };
}

/** The record shown when the scan command failed. */
export function scanErrorRecord(message: string): ScanProgressRecord {
  return { phase: "error", current: 0, total: 0, path: null, message };
}

/** True while a scan is followed by the page: a record is present and it is not finished. */
export function isScanning(progress: Pick<ScanProgressRecord, "phase"> | null | undefined): boolean {
  return !!progress && progress.phase !== "complete" && progress.phase !== "error";
}

/** A device of the Wi-Fi exchange: a phone heard on the network, or the one a manifest names. */
export interface WifiDeviceInfo {
  id: string;
  name: string;
  ip: string;
  port: number;
  deviceType: string;
  /** Milliseconds since the Unix epoch. */
  lastSeen: number;
  syncCapabilities: string[];
}

export type WifiFileKind = "audio" | "lyric" | "state";

/** One file a side of the Wi-Fi exchange offers. */
export interface WifiLibraryFile {
  relPath: string;
  absPath: string;
  size: number;
  lastModified: number;
  kind: WifiFileKind | string;
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  duration?: number | null;
  format?: string | null;
}

export interface WifiSyncManifest {
  device: WifiDeviceInfo;
  rootName: string;
  generatedAt: number;
  files: WifiLibraryFile[];
}

/** The record of a running push or pull that the page keeps in the Wi-Fi service. */
export interface WifiSyncProgress {
  isSyncing: boolean;
  direction: "push" | "pull" | "";
  currentFile: string;
  completed: number;
  total: number;
  failed: number;
  deviceName: string;
}

export interface WifiExistingFile {
  relPath: string;
  exists: boolean;
  size: number;
}

/** A phone file with the quick hash of its content. */
export interface BatchHashResult {
  relPath: string;
  hash: string;
}

export interface WifiDownloadResult {
  status: "skipped" | "duplicate_skipped" | "downloaded" | string;
  existingPath?: string | null;
}
