// The list pipeline's hot path over positions in the library list. What depends only on the list
// (folders, keys, the folder-tree skeleton) is computed once per list object; what depends on the
// tag assignments (tag lists as tag numbers) once per assignments object; a keystroke then works
// on integer arrays, narrowing the last search result while the query grows.
// Results equal those of the per-stage functions in listPipeline.ts.
import type { TrackV2 } from "../foundation/records";
import { aggregateUp, buildDirTree, folderOf, NO_DIR, NO_DIR_NAME, type DirNode } from "./dirTree";
import {
  addMetadataValues,
  METADATA_FIELDS,
  metadataValueSets,
  sortedMetadataValues,
  type LibrarySummary,
  type MetadataField,
  type MetadataFilter,
} from "./listPipeline";
import { normalizeSearchText } from "./searchText";
import { trackKey } from "../tags/tagModel";
import { finishSteps } from "../foundation/slices";

interface Skeleton {
  /** Node per tree position: its path and name; children in display order. */
  paths: string[];
  names: string[];
  children: number[][];
  parent: Int32Array;
  /** Top-level nodes in display order (without the root-files node). */
  top: number[];
  /** Folder id -> node index, -1 for the root files. */
  nodeOfFolder: Int32Array;
}

export interface ListIndex {
  tracks: readonly TrackV2[];
  /** Folder id of each position. */
  folderIds: Int32Array;
  /** Folder id -> folder path ("" for files directly in the root). */
  folders: string[];
  scanned: Uint8Array;
  keys: (string | undefined)[];
  skeleton: Skeleton;
  /** What the metadata filter offers: the distinct values of each field, sorted. */
  metadataValues: Record<MetadataField, string[]>;
}

const indexes = new WeakMap<readonly TrackV2[], ListIndex>();

function buildSkeleton(folders: readonly string[]): Skeleton {
  // The display order of every folder node comes from the full tree of all folders.
  const full = buildDirTree(folders.filter((f) => f !== "").map((f) => [f, 1] as const));
  const paths: string[] = [];
  const names: string[] = [];
  const children: number[][] = [];
  const parents: number[] = [];
  const byPath = new Map<string, number>();
  const add = (node: DirNode, parent: number): number => {
    const i = paths.length;
    paths.push(node.path);
    names.push(node.name);
    parents.push(parent);
    children.push([]);
    byPath.set(node.path, i);
    children[i] = node.children.map((c) => add(c, i));
    return i;
  };
  const top = full.map((n) => add(n, -1));
  const nodeOfFolder = new Int32Array(folders.length);
  folders.forEach((f, id) => {
    // Empty segments are dropped by the tree, so look the folder up by its cleaned path.
    nodeOfFolder[id] = f === "" ? -1 : (byPath.get(f.split("/").filter(Boolean).join("/")) ?? -1);
  });
  return { paths, names, children, parent: Int32Array.from(parents), top, nodeOfFolder };
}

// The last skeleton, reused while a new list has the same folders in the same order.
let lastSkeleton: { folders: string[]; skeleton: Skeleton } | null = null;

function skeletonFor(folders: string[]): Skeleton {
  const last = lastSkeleton;
  if (last && last.folders.length === folders.length && last.folders.every((f, i) => f === folders[i]))
    return last.skeleton;
  const skeleton = buildSkeleton(folders);
  lastSkeleton = { folders, skeleton };
  return skeleton;
}

/** Whether the index of this list object is built. */
export function hasListIndex(tracks: readonly TrackV2[]): boolean {
  return indexes.has(tracks);
}

/** Builds the index of `tracks` (kept for the list object), yielding every few hundred tracks. */
export function* listIndexSteps(tracks: readonly TrackV2[]): Generator<void, ListIndex, void> {
  const cached = indexes.get(tracks);
  if (cached) return cached;
  const n = tracks.length;
  const folderIds = new Int32Array(n);
  const folders: string[] = [];
  const idOf = new Map<string, number>();
  const scanned = new Uint8Array(n);
  const keys: (string | undefined)[] = new Array(n);
  const values = metadataValueSets();
  for (let i = 0; i < n; i++) {
    const t = tracks[i];
    addMetadataValues(values, t);
    const f = folderOf(t.relPath);
    let id = idOf.get(f);
    if (id === undefined) {
      id = folders.length;
      folders.push(f);
      idOf.set(f, id);
    }
    folderIds[i] = id;
    scanned[i] = t.source === "scanned" ? 1 : 0;
    keys[i] = trackKey(t);
    if (i % 512 === 511) yield;
  }
  const skeleton = skeletonFor(folders);
  const index = { tracks, folderIds, folders, scanned, keys, skeleton, metadataValues: sortedMetadataValues(values) };
  indexes.set(tracks, index);
  return index;
}

export function listIndex(tracks: readonly TrackV2[]): ListIndex {
  return finishSteps(listIndexSteps(tracks));
}

const folderTotalsCache = new WeakMap<ListIndex, Map<string, number>>();

/**
 * Folder path ("" for all, NO_DIR for the root files) -> tracks of the list there and below; one
 * map per index (callers must not change it).
 */
export function folderTotalsOf(index: ListIndex): Map<string, number> {
  let totals = folderTotalsCache.get(index);
  if (!totals) {
    const perFolder = new Int32Array(index.folders.length);
    for (let i = 0; i < index.folderIds.length; i++) perFolder[index.folderIds[i]]++;
    const direct = new Map<string, number>();
    index.folders.forEach((f, id) => direct.set(f, perFolder[id]));
    totals = aggregateUp(direct, index.tracks.length);
    folderTotalsCache.set(index, totals);
  }
  return totals;
}

type Assignments = Readonly<Record<string, readonly string[]>>;

/**
 * Every position's tag list with tags as small integers: position p carries the tag numbers
 * ids[start[p]] .. ids[start[p + 1] - 1], in the order of its assignment list.
 */
export interface TagLists {
  /** Tag number -> tag id. */
  names: string[];
  /** Tag id -> tag number, for the tags some position carries. */
  numberOf: Map<string, number>;
  start: Int32Array;
  ids: Int32Array;
}

const tagListCache = new WeakMap<ListIndex, WeakMap<Assignments, TagLists>>();

function* tagListSteps(
  keys: readonly (string | undefined)[],
  assignments: Assignments,
): Generator<void, TagLists, void> {
  const n = keys.length;
  const names: string[] = [];
  const numberOf = new Map<string, number>();
  const start = new Int32Array(n + 1);
  const ids: number[] = [];
  for (let p = 0; p < n; p++) {
    start[p] = ids.length;
    if (p % 512 === 511) yield;
    const key = keys[p];
    const list = key === undefined ? undefined : assignments[key];
    if (!list) continue;
    for (const id of list) {
      let t = numberOf.get(id);
      if (t === undefined) {
        t = names.length;
        names.push(id);
        numberOf.set(id, t);
      }
      ids.push(t);
    }
  }
  start[n] = ids.length;
  return { names, numberOf, start, ids: Int32Array.from(ids) };
}

/** Whether the tag lists of this index under these assignments are built. */
export function hasTagLists(index: ListIndex, assignments: Assignments): boolean {
  return !!tagListCache.get(index)?.has(assignments);
}

/** Builds each position's assignment list (kept per index and assignments object), as steps. */
export function* tagListsSteps(index: ListIndex, assignments: Assignments): Generator<void, TagLists, void> {
  let perDoc = tagListCache.get(index);
  if (!perDoc) {
    perDoc = new WeakMap();
    tagListCache.set(index, perDoc);
  }
  let lists = perDoc.get(assignments);
  if (!lists) {
    lists = yield* tagListSteps(index.keys, assignments);
    perDoc.set(assignments, lists);
  }
  return lists;
}

/** Each position's assignment list (empty without a key or an entry), once per assignments object. */
export function tagLists(index: ListIndex, assignments: Assignments): TagLists {
  return finishSteps(tagListsSteps(index, assignments));
}

function carriesAll(lists: TagLists, p: number, wanted: readonly number[]): boolean {
  const { start, ids } = lists;
  const from = start[p];
  const to = start[p + 1];
  for (const t of wanted) {
    let j = from;
    while (j < to && ids[j] !== t) j++;
    if (j === to) return false;
  }
  return true;
}

// The last search. A query that contains the last query can only match texts that the last one
// matched, so typing on narrows the last result instead of scanning every text again.
let lastSearch: { texts: readonly string[]; query: string; positions: Int32Array } | null = null;

// Scratch space for the matches of one scan; each result is copied out at its exact size, so a
// keystroke leaves behind no more than what it found.
let scratch = new Int32Array(0);

function matching(texts: readonly string[], q: string, within: Int32Array | null): Int32Array {
  const n = within === null ? texts.length : within.length;
  if (scratch.length < n) scratch = new Int32Array(n);
  const out = scratch;
  let m = 0;
  if (within === null) {
    for (let i = 0; i < n; i++) if (texts[i].includes(q)) out[m++] = i;
  } else {
    for (let j = 0; j < n; j++) {
      const p = within[j];
      if (texts[p].includes(q)) out[m++] = p;
    }
  }
  return out.slice(0, m);
}

/**
 * Positions whose search text contains the normalised query, in list order; null means every
 * position. An unchanged result is returned as the same array, so later stages keyed on it rest.
 */
export function searchPositions(texts: readonly string[] | null, query: string): Int32Array | null {
  if (!query || texts === null) return null;
  const q = normalizeSearchText(query);
  if (!q) return null;
  const last = lastSearch;
  let positions: Int32Array;
  if (last && last.texts === texts && q.includes(last.query)) {
    positions = q === last.query ? last.positions : matching(texts, q, last.positions);
    // A subset of the same size is the same set.
    if (positions.length === last.positions.length) positions = last.positions;
  } else {
    positions = matching(texts, q, null);
  }
  lastSearch = { texts, query: q, positions };
  return positions;
}

const everyPositions = new WeakMap<ListIndex, Int32Array>();

/** Every position of the list in order, one array per index (callers must not change it). */
function allPositions(index: ListIndex): Int32Array {
  let out = everyPositions.get(index);
  if (!out) {
    const n = index.tracks.length;
    out = new Int32Array(n);
    for (let i = 0; i < n; i++) out[i] = i;
    everyPositions.set(index, out);
  }
  return out;
}

function keepWhere(positions: Int32Array, keep: (p: number) => boolean): Int32Array {
  const out = new Int32Array(positions.length);
  let m = 0;
  for (let i = 0; i < positions.length; i++) {
    const p = positions[i];
    if (keep(p)) out[m++] = p;
  }
  return out.subarray(0, m);
}

/** Search, metadata filter and tag filter: the positions of the tag-filtered list, in list order. */
export function tagFilteredPositions(
  index: ListIndex,
  searched: Int32Array | null,
  filter: MetadataFilter,
  lists: TagLists,
  selectedTagIds: ReadonlySet<string>,
  filterUntagged: boolean,
): Int32Array {
  let positions = searched ?? allPositions(index);
  const active = METADATA_FIELDS.filter((f) => filter[f]);
  if (active.length > 0) {
    const tracks = index.tracks;
    positions = keepWhere(positions, (p) => active.every((f) => tracks[p][f] === filter[f]));
  }
  const { start } = lists;
  if (filterUntagged) return keepWhere(positions, (p) => start[p] === start[p + 1]);
  if (selectedTagIds.size === 0) return positions;
  const wanted: number[] = [];
  for (const id of selectedTagIds) {
    const t = lists.numberOf.get(id);
    // A tag that no track carries leaves nothing.
    if (t === undefined) return new Int32Array(0);
    wanted.push(t);
  }
  return keepWhere(positions, (p) => carriesAll(lists, p, wanted));
}

const summaries = new WeakMap<Int32Array, { index: ListIndex; lists: TagLists; summary: LibrarySummary }>();

/**
 * The sidebar counts of the tag-filtered positions, in one pass over them; the same summary
 * object again for the same positions array, index and tag lists.
 */
export function summarizePositions(index: ListIndex, positions: Int32Array, lists: TagLists): LibrarySummary {
  const cached = summaries.get(positions);
  if (cached && cached.index === index && cached.lists === lists) return cached.summary;
  const summary = summaryOf(index, positions, lists);
  summaries.set(positions, { index, lists, summary });
  return summary;
}

function summaryOf(index: ListIndex, positions: Int32Array, lists: TagLists): LibrarySummary {
  const { folderIds, scanned, skeleton, folders } = index;
  const { start, ids, names } = lists;
  const nodes = skeleton.paths.length;
  const scannedPerFolder = new Int32Array(folders.length);
  const taggedPerFolder = new Int32Array(folders.length);
  const perTag = new Int32Array(names.length);
  // Tag numbers in the order of their first track, which is the order of the counts map.
  const firstSeen: number[] = [];
  let tagged = 0;
  for (let i = 0; i < positions.length; i++) {
    const p = positions[i];
    const f = folderIds[p];
    if (scanned[p]) scannedPerFolder[f]++;
    const from = start[p];
    const to = start[p + 1];
    if (from === to) continue;
    tagged++;
    taggedPerFolder[f]++;
    for (let j = from; j < to; j++) if (perTag[ids[j]]++ === 0) firstSeen.push(ids[j]);
  }
  const tagCounts = new Map<string, number>();
  for (const t of firstSeen) tagCounts.set(names[t], perTag[t]);

  // Counts per node, then added up towards the top (parents come before their children).
  const scannedNode = new Int32Array(nodes);
  const taggedNode = new Int32Array(nodes);
  let noDirScanned = 0;
  let noDirTagged = 0;
  for (let f = 0; f < folders.length; f++) {
    const node = skeleton.nodeOfFolder[f];
    if (node < 0) {
      if (folders[f] === "") {
        noDirScanned += scannedPerFolder[f];
        noDirTagged += taggedPerFolder[f];
      }
      continue;
    }
    scannedNode[node] += scannedPerFolder[f];
    taggedNode[node] += taggedPerFolder[f];
  }
  for (let i = nodes - 1; i >= 0; i--) {
    const parent = skeleton.parent[i];
    if (parent >= 0) {
      scannedNode[parent] += scannedNode[i];
      taggedNode[parent] += taggedNode[i];
    }
  }

  const taggedByFolder = new Map<string, number>([["", tagged]]);
  if (noDirTagged > 0) taggedByFolder.set(NO_DIR, noDirTagged);
  for (let i = 0; i < nodes; i++) if (taggedNode[i] > 0) taggedByFolder.set(skeleton.paths[i], taggedNode[i]);

  // The nodes holding scanned tracks, as tree nodes.
  const emit = (nodes: readonly number[]): DirNode[] => {
    const out: DirNode[] = [];
    for (const i of nodes) {
      if (scannedNode[i] === 0) continue;
      out.push({
        name: skeleton.names[i],
        path: skeleton.paths[i],
        count: scannedNode[i],
        children: emit(skeleton.children[i]),
      });
    }
    return out;
  };
  const dirTree = emit(skeleton.top);
  if (noDirScanned > 0) dirTree.unshift({ name: NO_DIR_NAME, path: NO_DIR, count: noDirScanned, children: [] });
  return { dirTree, tagCounts, tagged, untagged: positions.length - tagged, taggedByFolder };
}

const folderMasks = new WeakMap<ListIndex, Map<string, Uint8Array>>();

/** Folder ids inside `selectedDir` (its folder and below; NO_DIR the root files). */
function folderMask(index: ListIndex, selectedDir: string): Uint8Array {
  let perIndex = folderMasks.get(index);
  if (!perIndex) {
    perIndex = new Map();
    folderMasks.set(index, perIndex);
  }
  let mask = perIndex.get(selectedDir);
  if (!mask) {
    const prefix = selectedDir + "/";
    mask = Uint8Array.from(index.folders, (f) =>
      selectedDir === NO_DIR ? (f === "" ? 1 : 0) : f === selectedDir || f.startsWith(prefix) ? 1 : 0,
    );
    perIndex.set(selectedDir, mask);
  }
  return mask;
}

/** The folder filter on positions. */
export function folderPositions(index: ListIndex, positions: Int32Array, selectedDir: string): Int32Array {
  if (selectedDir === "") return positions;
  const mask = folderMask(index, selectedDir);
  const ids = index.folderIds;
  return keepWhere(positions, (p) => mask[ids[p]] === 1);
}

// The whole list in sorted order, per sort result: what every search matching all tracks shows.
const fullOrders = new WeakMap<Int32Array, { tracks: readonly TrackV2[]; ordered: readonly TrackV2[] }>();

function fullOrder(tracks: readonly TrackV2[], sortedPositions: Int32Array): readonly TrackV2[] {
  const cached = fullOrders.get(sortedPositions);
  if (cached && cached.tracks === tracks) return cached.ordered;
  const ordered = new Array<TrackV2>(sortedPositions.length);
  for (let i = 0; i < sortedPositions.length; i++) ordered[i] = tracks[sortedPositions[i]];
  fullOrders.set(sortedPositions, { tracks, ordered });
  return ordered;
}

// One mark per position, all clear between calls.
const marks = new WeakMap<ListIndex, Uint8Array>();

function markFor(index: ListIndex): Uint8Array {
  let mark = marks.get(index);
  if (!mark) {
    mark = new Uint8Array(index.tracks.length);
    marks.set(index, mark);
  }
  return mark;
}

/** The tracks at `positions`, in the order of `sortedPositions`. */
export function orderedTracks(
  index: ListIndex,
  sortedPositions: Int32Array,
  positions: Int32Array,
): readonly TrackV2[] {
  const tracks = index.tracks;
  const n = tracks.length;
  if (positions.length === n) return fullOrder(tracks, sortedPositions);
  const mark = markFor(index);
  for (let i = 0; i < positions.length; i++) mark[positions[i]] = 1;
  const out = new Array<TrackV2>(positions.length);
  let m = 0;
  for (let i = 0; i < n; i++) {
    const p = sortedPositions[i];
    if (mark[p]) out[m++] = tracks[p];
  }
  for (let i = 0; i < positions.length; i++) mark[positions[i]] = 0;
  return out;
}

const tracksAtCache = new WeakMap<Int32Array, { tracks: readonly TrackV2[]; at: readonly TrackV2[] }>();

/** The tracks at `positions`, in list order; built once per positions array. */
export function tracksAt(index: ListIndex, positions: Int32Array): readonly TrackV2[] {
  const tracks = index.tracks;
  if (positions.length === tracks.length) return tracks;
  const cached = tracksAtCache.get(positions);
  if (cached && cached.tracks === tracks) return cached.at;
  const at = new Array<TrackV2>(positions.length);
  for (let i = 0; i < positions.length; i++) at[i] = tracks[positions[i]];
  tracksAtCache.set(positions, { tracks, at });
  return at;
}

/**
 * What the list's first look without search and filters needs from the whole list, made ahead as
 * steps so that the render showing the list finds it kept: every position's summary, the folder
 * totals and the tracks in `sortedPositions` order.
 */
export function* wholeListSteps(
  index: ListIndex,
  lists: TagLists,
  sortedPositions: Int32Array,
): Generator<void, void, void> {
  const every = allPositions(index);
  yield;
  summarizePositions(index, every, lists);
  yield;
  folderTotalsOf(index);
  yield;
  orderedTracks(index, sortedPositions, every);
}
