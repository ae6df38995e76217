// What the Wi-Fi view knows about the files of an exchange: their kinds and stems, the filters of
// the visible list, the rows and pages, the folder tree's input, the "everything" summary and
// the size text. Pure functions over plain records.
import type { LibraryStateV2, TrackV2, WifiLibraryFile } from "../foundation/records";
import { folderOf } from "../library/dirTree";
import { foldForSearch, normalizeSearchText } from "../library/searchText";
import { getTrackTagIds, trackKey } from "../tags/tagModel";

export const STATE_FILE_PATHS: readonly string[] = ["_data/velmora.tags.v2.json", "_data/library.json"];
export const ROWS_PER_PAGE = 200;

export type SyncDirection = "push" | "pull";
export type WifiSearchField = "all" | "fileName" | "title" | "artist" | "album" | "story";
export type WifiSortKey = "name" | "size" | "lastModified";
export type SortOrder = "asc" | "desc";

export interface WifiTagFilter {
  tagIds: ReadonlySet<string>;
  untagged: boolean;
}

export const NO_TAG_FILTER: WifiTagFilter = { tagIds: new Set(), untagged: false };

/** Choosing a tag turns "untagged" off; removing one leaves it as it is. */
export function toggleFilterTag(filter: WifiTagFilter, tagId: string): WifiTagFilter {
  const tagIds = new Set(filter.tagIds);
  if (tagIds.delete(tagId)) return { tagIds, untagged: filter.untagged };
  tagIds.add(tagId);
  return { tagIds, untagged: false };
}

/** Turning "untagged" on clears the chosen tags. */
export function toggleFilterUntagged(filter: WifiTagFilter): WifiTagFilter {
  return filter.untagged ? { tagIds: filter.tagIds, untagged: false } : { tagIds: new Set(), untagged: true };
}

export function isStateFile(f: Pick<WifiLibraryFile, "kind" | "relPath">): boolean {
  return f.kind === "state" || STATE_FILE_PATHS.includes(f.relPath);
}

export function isLyricFile(f: Pick<WifiLibraryFile, "kind" | "relPath">): boolean {
  return f.kind === "lyric" || f.relPath.endsWith(".lrc");
}

/** A file that is neither a lyric nor a state file: what the rows show and "songs" count. */
export function isSongFile(f: Pick<WifiLibraryFile, "kind" | "relPath">): boolean {
  return !isLyricFile(f) && !isStateFile(f);
}

/** `relPath` without its last extension (the last "." and what follows, when that holds no "/"). */
export function fileStem(relPath: string): string {
  const dot = relPath.lastIndexOf(".");
  if (dot < 0 || relPath.indexOf("/", dot) >= 0) return relPath;
  return relPath.slice(0, dot);
}

/** A lyric file's `relPath` without the final ".lrc" (else without its last extension). */
export function lyricStem(relPath: string): string {
  return relPath.endsWith(".lrc") ? relPath.slice(0, -4) : fileStem(relPath);
}

/** The last component of a path, "/" and "\" both separating. */
export function lastComponent(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

/** The lower-cased file names of a phone's files: what a push skips. */
export function phoneNameSet(files: readonly Pick<WifiLibraryFile, "relPath">[]): Set<string> {
  const names = new Set<string>();
  for (const f of files) names.add(lastComponent(f.relPath.replaceAll("\\", "/")).toLowerCase());
  return names;
}

/** The stems of the song files among `files`. */
export function songStems(files: readonly WifiLibraryFile[]): Set<string> {
  return new Set(files.filter(isSongFile).map((f) => fileStem(f.relPath)));
}

/** The lyric files of `files` that belong to a song whose stem is in `stems`. */
export function lyricsOf(files: readonly WifiLibraryFile[], stems: ReadonlySet<string>): WifiLibraryFile[] {
  return files.filter((f) => isLyricFile(f) && !isStateFile(f) && stems.has(lyricStem(f.relPath)));
}

/** The library's tracks by `relPath`: titles, artists, albums, tags and stories of the files. */
export function trackLookup(tracks: readonly TrackV2[]): Map<string, TrackV2> {
  const map = new Map<string, TrackV2>();
  for (const t of tracks) map.set(t.relPath, t);
  return map;
}

export interface VisibleOptions {
  tagFiles: boolean;
  /** A folder path, or null for all. */
  folder: string | null;
  searchField: WifiSearchField;
  searchText: string;
  tagFilter: WifiTagFilter;
  tagState: LibraryStateV2 | null;
  lookup: ReadonlyMap<string, TrackV2>;
  sortKey: WifiSortKey;
  order: SortOrder;
}

function storyOf(track: TrackV2 | undefined, state: LibraryStateV2 | null): string {
  if (!track || !state?.trackStories) return "";
  const key = trackKey(track);
  return (key !== undefined && state.trackStories[key]) || "";
}

function searchTexts(f: WifiLibraryFile, track: TrackV2 | undefined, field: WifiSearchField, story: string): string[] {
  const own = (name: "title" | "artist" | "album") => [f[name] ?? "", track?.[name] ?? ""];
  switch (field) {
    case "all":
      return [f.relPath, ...own("title"), ...own("artist"), ...own("album"), story];
    case "fileName":
      return [f.relPath];
    case "story":
      return [story];
    default:
      return own(field);
  }
}

interface SearchIndex {
  field: WifiSearchField;
  lookup: ReadonlyMap<string, TrackV2>;
  state: LibraryStateV2 | null;
  /** The folded search text of each file, by position in the sorted list. */
  texts: string[];
}

// The folded search texts of a sorted list, kept while the field, the library and the tag state
// (its stories) stay the same; "\n" never occurs in a query, so no match spans two fields.
const searchIndexes = new WeakMap<readonly WifiLibraryFile[], SearchIndex>();

function searchTextsOf(sorted: readonly WifiLibraryFile[], o: VisibleOptions): string[] {
  const hit = searchIndexes.get(sorted);
  if (hit && hit.field === o.searchField && hit.lookup === o.lookup && hit.state === o.tagState) return hit.texts;
  const texts = sorted.map((f) => {
    const track = o.lookup.get(f.relPath);
    return searchTexts(f, track, o.searchField, storyOf(track, o.tagState))
      .map((t) => foldForSearch(t))
      .join("\n");
  });
  searchIndexes.set(sorted, { field: o.searchField, lookup: o.lookup, state: o.tagState, texts });
  return texts;
}

function passesTagFilter(track: TrackV2 | undefined, o: VisibleOptions, chosen: readonly string[]): boolean {
  const { untagged } = o.tagFilter;
  if (!track) return untagged || chosen.length === 0;
  const has = getTrackTagIds(o.tagState!, track);
  const none = has.length === 0;
  if (untagged && chosen.length === 0) return none;
  const all = chosen.every((id) => has.includes(id));
  if (!untagged) return all;
  return none || all;
}

const collator = new Intl.Collator();

// Each file list sorted ascending once per key: filtering keeps the order, so a change of the
// filters costs no new sort.
const sortedLists = new WeakMap<readonly WifiLibraryFile[], Map<WifiSortKey, WifiLibraryFile[]>>();

function sortedAscending(files: readonly WifiLibraryFile[], key: WifiSortKey): WifiLibraryFile[] {
  let byKey = sortedLists.get(files);
  if (!byKey) {
    byKey = new Map();
    sortedLists.set(files, byKey);
  }
  let sorted = byKey.get(key);
  if (!sorted) {
    sorted =
      key === "name"
        ? [...files].sort((a, b) => collator.compare(a.relPath, b.relPath))
        : [...files].sort((a, b) => a[key] - b[key]);
    byKey.set(key, sorted);
  }
  return sorted;
}

/** The files that pass the filters, sorted; lyric and state files stay where the filters keep them. */
export function visibleFiles(files: readonly WifiLibraryFile[], o: VisibleOptions): WifiLibraryFile[] {
  const query = normalizeSearchText(o.searchText);
  const tagFiltering = o.tagState !== null && (o.tagFilter.tagIds.size > 0 || o.tagFilter.untagged);
  const chosen = [...o.tagFilter.tagIds];
  const sorted = sortedAscending(files, o.sortKey);
  const texts = query ? searchTextsOf(sorted, o) : null;
  const kept = sorted.filter((f, i) => {
    const state = isStateFile(f);
    if (state && !o.tagFiles) return false;
    if (state || isLyricFile(f)) return true;
    if (o.folder !== null && !f.relPath.startsWith(o.folder + "/")) return false;
    if (texts && !texts[i].includes(query)) return false;
    if (tagFiltering && !passesTagFilter(o.lookup.get(f.relPath), o, chosen)) return false;
    return true;
  });
  return o.order === "desc" ? kept.reverse() : kept;
}

export interface RowPage {
  rows: WifiLibraryFile[];
  /** All rows over all pages. */
  total: number;
  page: number;
  pages: number;
}

/** The rows of the visible list and one page of them, the page number kept inside 1..pages. */
export function pageOfRows(visible: readonly WifiLibraryFile[], page: number): RowPage {
  const all = visible.filter(isSongFile);
  const pages = Math.max(1, Math.ceil(all.length / ROWS_PER_PAGE));
  const at = Math.min(Math.max(1, page), pages);
  return { rows: all.slice((at - 1) * ROWS_PER_PAGE, at * ROWS_PER_PAGE), total: all.length, page: at, pages };
}

/** (folder, 1) pairs for the folder tree: the library's scanned tracks in push, else the song files. */
export function folderPairs(
  direction: SyncDirection,
  tracks: readonly TrackV2[],
  files: readonly WifiLibraryFile[],
): [string, number][] {
  const counts = new Map<string, number>();
  const add = (relPath: string) => {
    const f = folderOf(relPath);
    counts.set(f, (counts.get(f) ?? 0) + 1);
  };
  if (direction === "push" && tracks.length > 0) {
    for (const t of tracks) if (t.source === "scanned") add(t.relPath);
  } else {
    for (const f of files) if (isSongFile(f)) add(f.relPath);
  }
  return [...counts];
}

/** The number by "全部": the scanned library tracks in push, the song files in pull. */
export function allCount(direction: SyncDirection, tracks: readonly TrackV2[], files: readonly WifiLibraryFile[]) {
  return direction === "push" ? tracks.filter((t) => t.source === "scanned").length : files.filter(isSongFile).length;
}

export interface FileKindCounts {
  songs: number;
  states: number;
  lyrics: number;
}

/** The selection counted by kind through the file list. */
export function countByKind(relPaths: Iterable<string>, files: readonly WifiLibraryFile[]): FileKindCounts {
  const byPath = new Map(files.map((f) => [f.relPath, f]));
  const out = { songs: 0, states: 0, lyrics: 0 };
  for (const p of relPaths) {
    const f = byPath.get(p);
    if (!f) continue;
    if (isStateFile(f)) out.states++;
    else if (isLyricFile(f)) out.lyrics++;
    else out.songs++;
  }
  return out;
}

/** "已选：{a} 首歌曲" style text tail: "，{s} 个数据文件" and "，{l} 个歌词文件" when above 0. */
export function kindTail(c: FileKindCounts): string {
  return (c.states > 0 ? `，${c.states} 个数据文件` : "") + (c.lyrics > 0 ? `，${c.lyrics} 个歌词文件` : "");
}

export interface SyncAllSummary {
  songs: WifiLibraryFile[];
  lyrics: WifiLibraryFile[];
  states: WifiLibraryFile[];
  bytes: number;
}

/** What "同步曲库全部" sends: the song files, their lyric files and (with the flag) the state files. */
export function syncAllSummary(
  direction: SyncDirection,
  files: readonly WifiLibraryFile[],
  manifestFiles: readonly WifiLibraryFile[],
  tagFiles: boolean,
): SyncAllSummary {
  const songs = (direction === "push" ? files : manifestFiles).filter(isSongFile);
  const lyrics = lyricsOf(files, songStems(songs));
  const states = tagFiles ? files.filter(isStateFile) : [];
  const bytes = [...songs, ...lyrics, ...states].reduce((sum, f) => sum + f.size, 0);
  return { songs, lyrics, states, bytes };
}

/**
 * The items of "同步选中歌曲": the selected song files that pass the filters, then the visible
 * lyric files of those songs, then (with the flag) the visible state files.
 */
export function selectedItems(
  visible: readonly WifiLibraryFile[],
  selection: ReadonlySet<string>,
  tagFiles: boolean,
): WifiLibraryFile[] {
  const songs = visible.filter((f) => isSongFile(f) && selection.has(f.relPath));
  const lyrics = lyricsOf(visible, songStems(songs));
  const states = tagFiles ? visible.filter(isStateFile) : [];
  return [...songs, ...lyrics, ...states];
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes)) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${unit === 0 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

export interface RowTag {
  id: string;
  name: string;
  color: string;
}

const GREY = "#6b7280";

/** The track's tags ordered by group order, then by their order in the group. */
export function orderedTags(state: LibraryStateV2 | null, track: TrackV2 | undefined): RowTag[] {
  if (!state || !track) return [];
  const has = new Set(getTrackTagIds(state, track));
  if (has.size === 0) return [];
  const groups = [...state.tagGroups].sort((a, b) => a.order - b.order);
  return groups.flatMap((g) =>
    g.tags.filter((t) => has.has(t.id)).map((t) => ({ id: t.id, name: t.name, color: t.color || GREY })),
  );
}
