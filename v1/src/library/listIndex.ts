// The list pipeline's hot path over positions in the library list. What depends only on the list
// (folders, keys, the folder-tree skeleton) is computed once per list object; what depends on the
// tag assignments once per assignments object; a keystroke then works on integer arrays.
// Results equal those of the per-stage functions in listPipeline.ts.
import type { TrackV2 } from "../foundation/records";
import { buildDirTree, NO_DIR, NO_DIR_NAME, trackFolder, type DirNode } from "./dirTree";
import {
  METADATA_FIELDS,
  type LibrarySummary,
  type MetadataFilter,
} from "./listPipeline";
import { normalizeSearchText } from "./searchText";
import { trackKey } from "./tagModel";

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
  if (last && last.folders.length === folders.length && last.folders.every((f, i) => f === folders[i])) return last.skeleton;
  const skeleton = buildSkeleton(folders);
  lastSkeleton = { folders, skeleton };
  return skeleton;
}

export function listIndex(tracks: readonly TrackV2[]): ListIndex {
  let index = indexes.get(tracks);
  if (index) return index;
  const n = tracks.length;
  const folderIds = new Int32Array(n);
  const folders: string[] = [];
  const idOf = new Map<string, number>();
  const scanned = new Uint8Array(n);
  const keys: (string | undefined)[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const t = tracks[i];
    const f = trackFolder(t);
    let id = idOf.get(f);
    if (id === undefined) {
      id = folders.length;
      folders.push(f);
      idOf.set(f, id);
    }
    folderIds[i] = id;
    scanned[i] = t.source === "scanned" ? 1 : 0;
    keys[i] = trackKey(t);
  }
  index = { tracks, folderIds, folders, scanned, keys, skeleton: skeletonFor(folders) };
  indexes.set(tracks, index);
  return index;
}

type Assignments = Readonly<Record<string, readonly string[]>>;
const tagListCache = new WeakMap<ListIndex, WeakMap<Assignments, (readonly string[] | undefined)[]>>();

/** Each position's assignment list (undefined without a key or an entry). */
export function tagLists(index: ListIndex, assignments: Assignments): (readonly string[] | undefined)[] {
  let perDoc = tagListCache.get(index);
  if (!perDoc) {
    perDoc = new WeakMap();
    tagListCache.set(index, perDoc);
  }
  let lists = perDoc.get(assignments);
  if (!lists) {
    lists = index.keys.map((k) => (k === undefined ? undefined : assignments[k]));
    perDoc.set(assignments, lists);
  }
  return lists;
}

/** Positions whose search text contains the normalised query; null means every position. */
export function searchPositions(texts: readonly string[] | null, query: string): Int32Array | null {
  if (!query || texts === null) return null;
  const q = normalizeSearchText(query);
  if (!q) return null;
  const out = new Int32Array(texts.length);
  let m = 0;
  for (let i = 0; i < texts.length; i++) if (texts[i].includes(q)) out[m++] = i;
  return out.subarray(0, m);
}

function allPositions(n: number): Int32Array {
  const out = new Int32Array(n);
  for (let i = 0; i < n; i++) out[i] = i;
  return out;
}

function keepWhere(positions: Int32Array, keep: (p: number) => boolean): Int32Array {
  const out = new Int32Array(positions.length);
  let m = 0;
  for (const p of positions) if (keep(p)) out[m++] = p;
  return out.subarray(0, m);
}

/** Search, metadata filter and tag filter: the positions of the tag-filtered list, in list order. */
export function tagFilteredPositions(
  index: ListIndex,
  searched: Int32Array | null,
  filter: MetadataFilter,
  lists: (readonly string[] | undefined)[],
  selectedTagIds: ReadonlySet<string>,
  filterUntagged: boolean,
): Int32Array {
  let positions = searched ?? allPositions(index.tracks.length);
  const active = METADATA_FIELDS.filter((f) => filter[f]);
  if (active.length > 0) {
    const tracks = index.tracks;
    positions = keepWhere(positions, (p) => active.every((f) => tracks[p][f] === filter[f]));
  }
  if (filterUntagged) return keepWhere(positions, (p) => !lists[p]?.length);
  if (selectedTagIds.size === 0) return positions;
  const wanted = [...selectedTagIds];
  return keepWhere(positions, (p) => {
    const list = lists[p];
    return !!list && wanted.every((id) => list.includes(id));
  });
}

/** The sidebar counts of the tag-filtered positions, in one pass over them. */
export function summarizePositions(index: ListIndex, positions: Int32Array, lists: (readonly string[] | undefined)[]): LibrarySummary {
  const { folderIds, scanned, skeleton, folders } = index;
  const nodes = skeleton.paths.length;
  const scannedPerFolder = new Int32Array(folders.length);
  const taggedPerFolder = new Int32Array(folders.length);
  const tagCounts = new Map<string, number>();
  let tagged = 0;
  for (const p of positions) {
    const f = folderIds[p];
    if (scanned[p]) scannedPerFolder[f]++;
    const list = lists[p];
    if (list && list.length > 0) {
      tagged++;
      taggedPerFolder[f]++;
      for (const id of list) tagCounts.set(id, (tagCounts.get(id) ?? 0) + 1);
    }
  }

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

  const emit = (i: number): DirNode => ({
    name: skeleton.names[i],
    path: skeleton.paths[i],
    count: scannedNode[i],
    children: skeleton.children[i].filter((c) => scannedNode[c] > 0).map(emit),
  });
  const dirTree = skeleton.top.filter((i) => scannedNode[i] > 0).map(emit);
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

/** The tracks at `positions`, in the order of `sortedPositions`. */
export function orderedTracks(index: ListIndex, sortedPositions: Int32Array, positions: Int32Array): TrackV2[] {
  const n = index.tracks.length;
  const tracks = index.tracks;
  if (positions.length === n) return Array.from(sortedPositions, (p) => tracks[p]);
  const mark = new Uint8Array(n);
  for (const p of positions) mark[p] = 1;
  const out: TrackV2[] = [];
  for (const p of sortedPositions) if (mark[p]) out.push(tracks[p]);
  return out;
}

/** The tracks at `positions`, in list order. */
export function tracksAt(index: ListIndex, positions: Int32Array): readonly TrackV2[] {
  if (positions.length === index.tracks.length) return index.tracks;
  return Array.from(positions, (p) => index.tracks[p]);
}
