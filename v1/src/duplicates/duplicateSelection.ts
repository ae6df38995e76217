// The selection operations of the duplicate manager over the groups of the active tab: the
// suggested deletions, clearing, the group checkbox, the files to delete, the tag merge map and
// the space saved.
import type { DuplicateGroup } from "../foundation/records";

export type Selection = ReadonlySet<string>;

function recommended(group: DuplicateGroup) {
  return group.tracks[group.bestQualityIndex];
}

/** Adds every member but the recommended one of each group (what was selected stays). */
export function selectSuggested(selection: Selection, groups: readonly DuplicateGroup[]): Set<string> {
  const next = new Set(selection);
  for (const group of groups) {
    const best = recommended(group);
    if (!best || !best.absPath) continue;
    group.tracks.forEach((t, i) => {
      if (i !== group.bestQualityIndex && t.absPath) next.add(t.absPath);
    });
  }
  return next;
}

/** Removes every member of the groups from the selection. */
export function deselectAll(selection: Selection, groups: readonly DuplicateGroup[]): Set<string> {
  const next = new Set(selection);
  for (const group of groups) for (const t of group.tracks) next.delete(t.absPath);
  return next;
}

export function isGroupSelected(selection: Selection, group: DuplicateGroup): boolean {
  return group.tracks.every((t) => selection.has(t.absPath));
}

/** The group checkbox: every member with a path becomes the opposite of the group's state. */
export function toggleGroup(selection: Selection, group: DuplicateGroup): Set<string> {
  const select = !isGroupSelected(selection, group);
  const next = new Set(selection);
  for (const t of group.tracks) {
    if (!t.absPath) continue;
    if (select) next.add(t.absPath);
    else next.delete(t.absPath);
  }
  return next;
}

export function toggleOne(selection: Selection, absPath: string): Set<string> {
  const next = new Set(selection);
  if (next.has(absPath)) next.delete(absPath);
  else next.add(absPath);
  return next;
}

/** The selected paths of the groups' members, in group order and member order. */
export function filesToDelete(selection: Selection, groups: readonly DuplicateGroup[]): string[] {
  const out: string[] = [];
  for (const group of groups)
    for (const t of group.tracks) if (t.absPath && selection.has(t.absPath)) out.push(t.absPath);
  return out;
}

/** Each selected member other than the recommended one → the recommended track's acoustic id. */
export function tagMergeMap(selection: Selection, groups: readonly DuplicateGroup[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const group of groups) {
    const best = recommended(group);
    if (!best || !best.acoustId) continue;
    group.tracks.forEach((t, i) => {
      if (i !== group.bestQualityIndex && t.absPath && selection.has(t.absPath)) map[t.absPath] = best.acoustId;
    });
  }
  return map;
}

/** The bytes freed by deleting the selected members. */
export function savedBytes(selection: Selection, groups: readonly DuplicateGroup[]): number {
  let sum = 0;
  for (const group of groups)
    for (const t of group.tracks) if (t.absPath && selection.has(t.absPath)) sum += t.size || 0;
  return sum;
}
