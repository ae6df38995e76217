// Folder trees built from (folder, count) pairs, and the folder keys shared with the shell.
import type { TrackV2 } from "../foundation/records";

import { NO_DIR_KEY, ROOT_DIR_KEY } from "./listTypes";

/** Folder key of the tracks directly in the library root. */
export const NO_DIR = NO_DIR_KEY;
/** Key of the root node in the expanded set. */
export const ROOT_KEY = ROOT_DIR_KEY;
export const NO_DIR_NAME = "无目录";

export interface DirNode {
  name: string;
  path: string;
  count: number;
  children: DirNode[];
}

const trackFolders = new WeakMap<object, string>();

/** `folderOf` of a track's `relPath`, remembered per track record. */
export function trackFolder(track: Pick<TrackV2, "relPath">): string {
  let f = trackFolders.get(track);
  if (f === undefined) {
    f = folderOf(track.relPath);
    trackFolders.set(track, f);
  }
  return f;
}

/** The part of `relPath` before its last "/", empty for a file directly in the root. */
export function folderOf(relPath: string): string {
  const i = relPath.lastIndexOf("/");
  return i < 0 ? "" : relPath.slice(0, i);
}

/** Whether a track lies in folder `dir` or below it ("" is the whole library, NO_DIR the root files). */
export function inFolder(track: Pick<TrackV2, "relPath">, dir: string): boolean {
  if (dir === "") return true;
  if (dir === NO_DIR) return !track.relPath.includes("/");
  return track.relPath.startsWith(dir + "/");
}

/** The tracks of `tracks` under a folder path, in list order: what playing that folder queues. */
export function tracksInFolder<T extends Pick<TrackV2, "relPath">>(tracks: readonly T[], dir: string): T[] {
  if (dir === "") return [...tracks];
  return tracks.filter((t) => inFolder(t, dir));
}

const nameCollator = new Intl.Collator();

// Collation ranks of every folder name seen so far, so that ordering the nodes of a tree
// compares integers; rebuilt (with all names known) when a tree holds a name not yet ranked.
let nameRanks = new Map<string, number>();

function rankNames(names: Iterable<string>): Map<string, number> {
  let missing = false;
  for (const n of names) {
    if (!nameRanks.has(n)) {
      missing = true;
      break;
    }
  }
  if (!missing) return nameRanks;
  const all = [...new Set([...nameRanks.keys(), ...names])].sort(nameCollator.compare);
  const ranks = new Map<string, number>();
  let rank = 0;
  for (let i = 0; i < all.length; i++) {
    if (i > 0 && nameCollator.compare(all[i - 1], all[i]) !== 0) rank++;
    ranks.set(all[i], rank);
  }
  nameRanks = ranks;
  return ranks;
}

function collectNames(level: Map<string, Building>, out: string[]): string[] {
  for (const [name, b] of level) {
    out.push(name);
    collectNames(b.byName, out);
  }
  return out;
}

interface Building {
  node: DirNode;
  byName: Map<string, Building>;
}

function finish(level: Map<string, Building>, noDir: DirNode | null, ranks: Map<string, number>): DirNode[] {
  const nodes = [...level.values()].map((b) => {
    b.node.children = finish(b.byName, null, ranks);
    for (const c of b.node.children) b.node.count += c.count;
    return b.node;
  });
  nodes.sort((a, b) => ranks.get(a.name)! - ranks.get(b.name)!);
  return noDir ? [noDir, ...nodes] : nodes;
}

/** The top-level folder nodes for (path, count) pairs; counts include all folders below. */
export function buildDirTree(pairs: Iterable<readonly [string, number]>): DirNode[] {
  const top = new Map<string, Building>();
  let noDir: DirNode | null = null;
  for (const [path, count] of pairs) {
    if (path === "") {
      noDir ??= { name: NO_DIR_NAME, path: NO_DIR, count: 0, children: [] };
      noDir.count += count;
      continue;
    }
    let level = top;
    let here: Building | undefined;
    let sofar = "";
    for (const seg of path.split("/")) {
      if (!seg) continue;
      sofar = sofar ? sofar + "/" + seg : seg;
      here = level.get(seg);
      if (!here) {
        here = { node: { name: seg, path: sofar, count: 0, children: [] }, byName: new Map() };
        level.set(seg, here);
      }
      level = here.byName;
    }
    if (here) here.node.count += count;
  }
  return finish(top, noDir, rankNames(collectNames(top, [])));
}

/** Every path of a tree, depth first. */
export function allDirPaths(nodes: readonly DirNode[]): string[] {
  const out: string[] = [];
  const walk = (list: readonly DirNode[]) => {
    for (const n of list) {
      out.push(n.path);
      walk(n.children);
    }
  };
  walk(nodes);
  return out;
}

/** The folder tree of the move dialogs: tracks in sub-folders only, no root entry. */
export function moveTargetTree(tracks: readonly Pick<TrackV2, "relPath">[]): DirNode[] {
  const counts = new Map<string, number>();
  for (const t of tracks) {
    const f = folderOf(t.relPath);
    if (f) counts.set(f, (counts.get(f) ?? 0) + 1);
  }
  return buildDirTree(counts);
}

/**
 * Per folder path: how many of `tracks` lie in it or below ("" counts all, NO_DIR the root files).
 * One pass over the tracks, then each distinct folder adds itself to its ancestors.
 */
export function folderTotals(
  tracks: readonly Pick<TrackV2, "relPath">[],
  keep?: (i: number) => boolean,
): Map<string, number> {
  const direct = new Map<string, number>();
  let all = 0;
  for (let i = 0; i < tracks.length; i++) {
    if (keep && !keep(i)) continue;
    all++;
    const f = trackFolder(tracks[i]);
    direct.set(f, (direct.get(f) ?? 0) + 1);
  }
  return aggregateUp(direct, all);
}

/** Turns per-folder direct counts into subtree counts (keys "" for all and NO_DIR for root files). */
export function aggregateUp(direct: ReadonlyMap<string, number>, all: number): Map<string, number> {
  const totals = new Map<string, number>([["", all]]);
  for (const [folder, n] of direct) {
    if (folder === "") {
      totals.set(NO_DIR, (totals.get(NO_DIR) ?? 0) + n);
      continue;
    }
    let path = folder;
    for (;;) {
      totals.set(path, (totals.get(path) ?? 0) + n);
      const cut = path.lastIndexOf("/");
      if (cut < 0) break;
      path = path.slice(0, cut);
    }
  }
  return totals;
}
