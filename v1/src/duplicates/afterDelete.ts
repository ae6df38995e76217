// What a duplicate deletion changes on the page: which files are gone (also after a partly failed
// call), the groups without them (positions brought in step with the shortened lists), and the
// tag merge the native side made, applied to the page's copy of the tag-state document.
import type { DuplicateCheckResult, DuplicateGroup, FileRelation, TrackV2 } from "../foundation/records";
import { metadataCompleteness, qualityScore } from "./duplicateRules";

const PARTIAL_FAILURE = "部分文件删除失败:\n";

/**
 * The requested files that are no longer in place. A partly failed call names each file it could
 * not move with "{path}: 删除失败 - ..."; every other requested file is gone (moved, or missing
 * already). Any other failure moved nothing.
 */
export function deletedPaths(requested: readonly string[], failure?: string): string[] {
  if (failure === undefined) return [...requested];
  if (!failure.startsWith(PARTIAL_FAILURE)) return [];
  const lines = failure.slice(PARTIAL_FAILURE.length).split("\n");
  const kept = new Set(requested.filter((p) => lines.some((line) => line.startsWith(`${p}: 删除失败 - `))));
  return requested.filter((p) => !kept.has(p));
}

/** Whether the call got as far as the tag merge (it runs before any file is touched). */
export function tagMergeRan(failure?: string): boolean {
  return failure === undefined || failure.startsWith(PARTIAL_FAILURE);
}

/** The position of the copy to keep: best quality, then size, then completeness; a tie to the later. */
export function bestCopyIndex(tracks: readonly TrackV2[]): number {
  let best = 0;
  for (let i = 1; i < tracks.length; i++) {
    const a = tracks[i];
    const b = tracks[best];
    const rank = [
      qualityScore(a) - qualityScore(b),
      a.size - b.size,
      metadataCompleteness(a) - metadataCompleteness(b),
    ];
    const first = rank.find((d) => d !== 0) ?? 0;
    if (first >= 0) best = i;
  }
  return best;
}

function remapGroup(group: DuplicateGroup, gone: ReadonlySet<string>): DuplicateGroup {
  const newIndex = new Map<number, number>();
  const tracks: TrackV2[] = [];
  group.tracks.forEach((t, i) => {
    if (gone.has(t.absPath)) return;
    newIndex.set(i, tracks.length);
    tracks.push(t);
  });
  if (tracks.length === group.tracks.length) return group;
  const keptBest = newIndex.get(group.bestQualityIndex);
  let fileRelations: Record<string, FileRelation[]> | undefined;
  for (const [key, list] of Object.entries(group.fileRelations ?? {})) {
    const at = newIndex.get(Number(key));
    if (at === undefined) continue;
    const moved = list.flatMap((r) => {
      const other = newIndex.get(r.otherFileIndex);
      return other === undefined ? [] : [{ ...r, otherFileIndex: other }];
    });
    if (moved.length > 0) (fileRelations ??= {})[String(at)] = moved;
  }
  const next: DuplicateGroup = { ...group, tracks, bestQualityIndex: keptBest ?? bestCopyIndex(tracks) };
  if (fileRelations) next.fileRelations = fileRelations;
  else delete next.fileRelations;
  return next;
}

/** Both lists without the deleted files; groups left with fewer than two tracks are dropped. */
export function withoutDeleted(result: DuplicateCheckResult, deleted: readonly string[]): DuplicateCheckResult {
  if (deleted.length === 0) return result;
  const gone = new Set(deleted);
  const prune = (groups: DuplicateGroup[]) =>
    groups.map((g) => remapGroup(g, gone)).filter((g) => g.tracks.length >= 2);
  return { certainGroups: prune(result.certainGroups), possibleGroups: prune(result.possibleGroups) };
}

/**
 * The native merge of a duplicate deletion applied to a tag-state document: for each deleted path
 * the acoustic id of its first record among `tracks` is the deleted key; the kept key's tags are
 * followed by those of the deleted key it lacks, and the deleted key's entry is removed. Stories
 * stay where they are, as in the stored document.
 */
export function mergeDeletedTags<D extends { audioAssignments: Record<string, string[]> }>(
  doc: D,
  mergeTagsFor: Record<string, string>,
  tracks: readonly Pick<TrackV2, "absPath" | "acoustId">[],
): D {
  const entries = Object.entries(mergeTagsFor);
  if (entries.length === 0) return doc;
  const firstKey = new Map<string, string>();
  for (const t of tracks) if (!firstKey.has(t.absPath)) firstKey.set(t.absPath, t.acoustId);
  const assignments = { ...doc.audioAssignments };
  let changed = false;
  for (const [deletedPath, keptKey] of entries) {
    const deletedKey = firstKey.get(deletedPath);
    if (deletedKey === undefined) continue;
    const merged = [...(assignments[keptKey] ?? [])];
    for (const id of assignments[deletedKey] ?? []) if (!merged.includes(id)) merged.push(id);
    if (merged.length > 0) assignments[keptKey] = merged;
    if (deletedKey !== keptKey && deletedKey in assignments) delete assignments[deletedKey];
    changed = true;
  }
  return changed ? { ...doc, audioAssignments: assignments } : doc;
}
