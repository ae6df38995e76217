// The library list pipeline: search, metadata filter, tag filter, folder counts, folder filter,
// sort and paging, as pure functions. The caches below are keyed by object identity, so a stage
// is recomputed only when its own inputs are new objects.
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { aggregateUp, buildDirTree, inFolder, trackFolder, type DirNode } from "./dirTree";
import type { MetadataFilter, PageSize, SortBy, SortOrder } from "./listTypes";
import { EMPTY_METADATA_FILTER } from "./listTypes";
import {
  foldForSearch,
  lookupText,
  normalizeSearchText,
  type TextMap,
  type TrackLyrics,
  type TrackStories,
} from "./searchText";
import { trackKey } from "../tags/tagModel";
import { sortPositions, type CountMap, type SortStats } from "./sortOrder";

export type { MetadataFilter, PageSize, SortBy, SortOrder };
export { EMPTY_METADATA_FILTER };
export { sortKeyOf, sortKeyTexts, sortPositions, type CountMap, type SortStats } from "./sortOrder";

export const METADATA_FIELDS = ["country", "artistType", "artistGender", "genre"] as const;
export type MetadataField = (typeof METADATA_FIELDS)[number];

export const SORT_KEYS: readonly SortBy[] = [
  "name",
  "artist",
  "album",
  "size",
  "lastModified",
  "lastPlayed",
  "playCount",
];

export const PAGE_SIZES: readonly PageSize[] = [20, 50, 100];

// ---------------------------------------------------------------------------------------------
// Search

interface FoldedTrack {
  title: string;
  artist: string;
  album: string;
  name: string;
  /** The "all" text without story and lyric: title, artist, album and name, each and the empty
   *  story followed by a single space. */
  bare: string;
}

const foldedTracks = new WeakMap<TrackV2, FoldedTrack>();

function folded(track: TrackV2): FoldedTrack {
  let f = foldedTracks.get(track);
  if (!f) {
    const title = foldForSearch(track.title ?? "");
    const artist = foldForSearch(track.artist ?? "");
    const album = foldForSearch(track.album ?? "");
    const name = foldForSearch(track.name ?? "");
    f = { title, artist, album, name, bare: flat(title + " " + artist + " " + album + " " + name + "  ") };
    foldedTracks.set(track, f);
  }
  return f;
}

// Joined texts are kept by the engine as chains of their parts until a character is read, so the
// first search would pay for copying every text into one piece. Reading one character here does
// that while the texts are built.
function flat(text: string): string {
  text.charCodeAt(0);
  return text;
}

// Folded story and lyric texts, per map object, filled lazily.
const foldedEntries = new WeakMap<object, Map<string, string>>();

function foldedEntry(map: TextMap | undefined, key: string): string {
  if (!map) return "";
  const raw = lookupText(map, key);
  if (!raw) return "";
  let cache = foldedEntries.get(map);
  if (!cache) {
    cache = new Map();
    foldedEntries.set(map, cache);
  }
  let f = cache.get(key);
  if (f === undefined) {
    f = foldForSearch(raw);
    cache.set(key, f);
  }
  return f;
}

/** The folded search text of one track for `searchType`; null when the type lets every track pass. */
function searchTextOf(
  searchType: string,
  trackStories: TrackStories | undefined,
  trackLyrics: TrackLyrics | undefined,
): ((t: TrackV2) => string) | null {
  const story = (t: TrackV2) => foldedEntry(trackStories, t.acoustId || t.id);
  const lyric = (t: TrackV2) => foldedEntry(trackLyrics, t.id);
  switch (searchType) {
    case "all":
      return (t) => {
        const f = folded(t);
        const s = story(t);
        const l = lyric(t);
        return s || l ? flat(f.bare.slice(0, -1) + s + " " + l) : f.bare;
      };
    case "fileName":
      return (t) => folded(t).name;
    case "title":
      return (t) => folded(t).title;
    case "artist":
      return (t) => folded(t).artist;
    case "album":
      return (t) => folded(t).album;
    case "story":
      return story;
    case "lyric":
      return lyric;
    default:
      return null;
  }
}

/** The search texts of one list, built a slice at a time or all at once when a search needs them. */
export interface SearchTextBuild {
  /** Builds texts in list order until about `budgetMs` have passed; true once all are built. */
  step(budgetMs: number): boolean;
  /** Every text (the rest built now), always the same array; null when the type lets every track pass. */
  texts(): string[] | null;
  /** Whether every text is built, so that `texts()` does no work. */
  done(): boolean;
}

// Tracks folded between two looks at the clock: well under a millisecond of work.
const STEP_CHUNK = 128;

export function searchTextBuild(
  tracks: readonly TrackV2[],
  searchType: string,
  trackStories: TrackStories | undefined,
  trackLyrics: TrackLyrics | undefined,
): SearchTextBuild {
  const textOf = searchTextOf(searchType, trackStories, trackLyrics);
  if (!textOf) return { step: () => true, texts: () => null, done: () => true };
  const texts: string[] = [];
  const fill = (until: number) => {
    for (let i = texts.length; i < until; i++) texts.push(textOf(tracks[i]));
  };
  return {
    step(budgetMs) {
      const end = performance.now() + budgetMs;
      do fill(Math.min(tracks.length, texts.length + STEP_CHUNK));
      while (texts.length < tracks.length && performance.now() < end);
      return texts.length === tracks.length;
    },
    texts() {
      fill(tracks.length);
      return texts;
    },
    done: () => texts.length === tracks.length,
  };
}

/**
 * One folded search text per track for `searchType` (aligned with `tracks`), or null when the type
 * lets every track pass. Matching "contains the normalised query" on these texts equals
 * `matchesSearch` (a trimmed, non-empty query never matches the trimmed-away blanks).
 */
export function searchTexts(
  tracks: readonly TrackV2[],
  searchType: string,
  trackStories: TrackStories | undefined,
  trackLyrics: TrackLyrics | undefined,
): string[] | null {
  return searchTextBuild(tracks, searchType, trackStories, trackLyrics).texts();
}

/** The tracks whose search text contains the normalised query; all of them for an empty query. */
export function searchFilter(
  tracks: readonly TrackV2[],
  texts: readonly string[] | null,
  query: string,
): readonly TrackV2[] {
  if (!query || texts === null) return tracks;
  const q = normalizeSearchText(query);
  if (!q) return tracks;
  const out: TrackV2[] = [];
  for (let i = 0; i < tracks.length; i++) if (texts[i].includes(q)) out.push(tracks[i]);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Filters

export function isMetadataFilterEmpty(filter: MetadataFilter): boolean {
  return METADATA_FIELDS.every((f) => !filter[f]);
}

/** Exact comparison of every non-empty filter field. */
export function metadataFilterTracks(tracks: readonly TrackV2[], filter: MetadataFilter): readonly TrackV2[] {
  const active = METADATA_FIELDS.filter((f) => filter[f]);
  if (active.length === 0) return tracks;
  return tracks.filter((t) => active.every((f) => t[f] === filter[f]));
}

function tagListOf(doc: LibraryStateV2, track: TrackV2): readonly string[] | undefined {
  const key = trackKey(track);
  return key === undefined ? undefined : doc.audioAssignments[key];
}

/** Untagged only, or carrying every selected tag; everything when no tag filter is set. */
export function tagFilterTracks(
  tracks: readonly TrackV2[],
  doc: LibraryStateV2,
  selectedTagIds: ReadonlySet<string>,
  filterUntagged: boolean,
): readonly TrackV2[] {
  if (filterUntagged) return tracks.filter((t) => !tagListOf(doc, t)?.length);
  if (selectedTagIds.size === 0) return tracks;
  const wanted = [...selectedTagIds];
  return tracks.filter((t) => {
    const list = tagListOf(doc, t);
    return !!list && wanted.every((id) => list.includes(id));
  });
}

/** "" keeps all, NO_DIR the files directly in the root, any other path its folder and below. */
export function folderFilterTracks(tracks: readonly TrackV2[], selectedDir: string): readonly TrackV2[] {
  if (selectedDir === "") return tracks;
  return tracks.filter((t) => inFolder(t, selectedDir));
}

// ---------------------------------------------------------------------------------------------
// Sidebar counts

export interface LibrarySummary {
  /** Scanned tracks per folder, as a tree. */
  dirTree: DirNode[];
  /** Tag id -> number of tracks carrying it. */
  tagCounts: Map<string, number>;
  tagged: number;
  untagged: number;
  /** Folder path (or NO_DIR, or "" for all) -> tagged tracks in it and below. */
  taggedByFolder: Map<string, number>;
}

/** All sidebar counts of the tag-filtered list in one pass over it. */
export function summarizeTracks(tracks: readonly TrackV2[], doc: LibraryStateV2): LibrarySummary {
  const scannedPerFolder = new Map<string, number>();
  const taggedPerFolder = new Map<string, number>();
  const tagCounts = new Map<string, number>();
  let tagged = 0;
  for (const t of tracks) {
    const folder = trackFolder(t);
    if (t.source === "scanned") scannedPerFolder.set(folder, (scannedPerFolder.get(folder) ?? 0) + 1);
    const list = tagListOf(doc, t);
    if (list && list.length > 0) {
      tagged++;
      taggedPerFolder.set(folder, (taggedPerFolder.get(folder) ?? 0) + 1);
      for (const id of list) tagCounts.set(id, (tagCounts.get(id) ?? 0) + 1);
    }
  }
  return {
    dirTree: buildDirTree(scannedPerFolder),
    tagCounts,
    tagged,
    untagged: tracks.length - tagged,
    taggedByFolder: aggregateUp(taggedPerFolder, tagged),
  };
}

export type MetadataValueSets = Record<MetadataField, Set<string>>;

export function metadataValueSets(): MetadataValueSets {
  return { country: new Set(), artistType: new Set(), artistGender: new Set(), genre: new Set() };
}

/** Adds the track's non-empty metadata values to the sets. */
export function addMetadataValues(sets: MetadataValueSets, t: TrackV2): void {
  for (const f of METADATA_FIELDS) {
    const v = t[f];
    if (v) sets[f].add(v);
  }
}

/** Each set's values sorted by code units. */
export function sortedMetadataValues(sets: MetadataValueSets): Record<MetadataField, string[]> {
  const sorted = (s: Set<string>) => [...s].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return {
    country: sorted(sets.country),
    artistType: sorted(sets.artistType),
    artistGender: sorted(sets.artistGender),
    genre: sorted(sets.genre),
  };
}

/** For each metadata field, the distinct non-empty values of all tracks, sorted by code units. */
export function metadataAvailableValues(tracks: readonly TrackV2[]): Record<MetadataField, string[]> {
  const sets = metadataValueSets();
  for (const t of tracks) addMetadataValues(sets, t);
  return sortedMetadataValues(sets);
}

// ---------------------------------------------------------------------------------------------
// Sort

/** The collator of the sort: the user's locale, base sensitivity, numeric digit runs. */
export function sortCollator(locale?: string): Intl.Collator {
  return new Intl.Collator(locale, { sensitivity: "base", numeric: true });
}

/** `tracks` sorted as `sortPositions` orders them. */
export function sortTracks(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  sortOrder: SortOrder,
  stats: SortStats,
  collator: Intl.Collator,
): TrackV2[] {
  const order = sortPositions(tracks, sortBy, sortOrder, stats, collator);
  return Array.from(order, (i) => tracks[i]);
}

// Position of every track in a sorted list, built once per sorted list.
const sortedRanks = new WeakMap<readonly TrackV2[], Map<TrackV2, number>>();

function ranksOf(sorted: readonly TrackV2[]): Map<TrackV2, number> {
  let ranks = sortedRanks.get(sorted);
  if (!ranks) {
    ranks = new Map();
    for (let i = 0; i < sorted.length; i++) ranks.set(sorted[i], i);
    sortedRanks.set(sorted, ranks);
  }
  return ranks;
}

/**
 * The tracks of `keep` (a subset of `sorted`) in sorted order: filtering a sorted list keeps its
 * order, so the list is sorted once and each filter result only reordered by position.
 */
export function keepInOrder(sorted: readonly TrackV2[], keep: readonly TrackV2[]): readonly TrackV2[] {
  if (keep.length === sorted.length) return sorted;
  const ranks = ranksOf(sorted);
  const positions: number[] = [];
  for (const t of keep) {
    const r = ranks.get(t);
    if (r !== undefined) positions.push(r);
  }
  if (positions.length * 16 < sorted.length) {
    return positions.sort((a, b) => a - b).map((r) => sorted[r]);
  }
  const mark = new Uint8Array(sorted.length);
  for (const r of positions) mark[r] = 1;
  const out: TrackV2[] = [];
  for (let i = 0; i < sorted.length; i++) if (mark[i]) out.push(sorted[i]);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Paging

export function pageCount(items: number, pageSize: number): number {
  return Math.ceil(items / pageSize);
}

/** The page actually shown: never past the last page, never below 1. */
export function clampPage(page: number, totalPages: number): number {
  return Math.min(Math.max(1, Math.floor(page) || 1), Math.max(1, totalPages));
}

export function pageSlice<T>(items: readonly T[], page: number, pageSize: number): T[] {
  const from = (page - 1) * pageSize;
  return items.slice(from, from + pageSize);
}

/** The page number of a track in the sorted list, or null when the list does not hold it. */
export function pageOfTrack(
  sorted: readonly TrackV2[],
  id: string | null | undefined,
  pageSize: number,
): number | null {
  if (!id) return null;
  const index = sorted.findIndex((t) => t.id === id);
  return index < 0 ? null : Math.floor(index / pageSize) + 1;
}

// ---------------------------------------------------------------------------------------------
// The whole pipeline

export interface ListPipelineInput {
  allTracks: readonly TrackV2[];
  state: LibraryStateV2;
  searchType: string;
  searchValue: string;
  metadataFilter: MetadataFilter;
  selectedTagIds: ReadonlySet<string>;
  filterUntagged: boolean;
  selectedDir: string;
  sortBy: SortBy;
  sortOrder: SortOrder;
  currentPage: number;
  pageSize: number;
  trackLyrics: TrackLyrics;
  playCountMap: CountMap;
  lastPlayedMap: CountMap;
}

export interface ListPipelineOutput {
  /** After search, metadata filter and tag filter (the sidebar's tracks), in library order. */
  tagFiltered: readonly TrackV2[];
  summary: LibrarySummary;
  /** After the folder filter, sorted. */
  filteredTracks: readonly TrackV2[];
  totalPages: number;
  /** `currentPage` clamped to the existing pages. */
  page: number;
  paginatedTracks: TrackV2[];
}

/** The pipeline in one call, without caching (the hook memoises each stage). */
export function runListPipeline(
  input: ListPipelineInput,
  collator: Intl.Collator = sortCollator(),
): ListPipelineOutput {
  const texts = searchTexts(input.allTracks, input.searchType, input.state.trackStories, input.trackLyrics);
  const searched = searchFilter(input.allTracks, texts, input.searchValue);
  const tagFiltered = tagFilterTracks(
    metadataFilterTracks(searched, input.metadataFilter),
    input.state,
    input.selectedTagIds,
    input.filterUntagged,
  );
  const summary = summarizeTracks(tagFiltered, input.state);
  const inFolderTracks = folderFilterTracks(tagFiltered, input.selectedDir);
  const sorted = sortTracks(input.allTracks, input.sortBy, input.sortOrder, input, collator);
  const filteredTracks = keepInOrder(sorted, inFolderTracks);
  const totalPages = pageCount(filteredTracks.length, input.pageSize);
  const page = clampPage(input.currentPage, totalPages);
  return {
    tagFiltered,
    summary,
    filteredTracks,
    totalPages,
    page,
    paginatedTracks: pageSlice(filteredTracks, page, input.pageSize),
  };
}
