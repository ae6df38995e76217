// The list's batch operations over the native commands, one track at a time.
import { batchUpdateMetadata, moveTrackToDirectory } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { pathsLeftOut, unchangedFilesText } from "../editing/saveFailures";

export interface BatchMoveOutcome {
  moved: { id: string; track: TrackV2 }[];
  failed: number;
}

/**
 * Moves each track into `libraryRoot/dir`, awaiting one answer at a time; failures are counted.
 * A virtual track counts as failed: moving its file would move the whole album.
 */
export async function runBatchMove(
  tracks: readonly TrackV2[],
  libraryRoot: string,
  dir: string,
  move: (absPath: string, targetDir: string) => Promise<TrackV2> = moveTrackToDirectory,
): Promise<BatchMoveOutcome> {
  const outcome: BatchMoveOutcome = { moved: [], failed: 0 };
  for (const t of tracks) {
    if (!t.absPath || t.isVirtualTrack) {
      outcome.failed++;
      continue;
    }
    try {
      outcome.moved.push({ id: t.id, track: await move(t.absPath, libraryRoot + "/" + dir) });
    } catch {
      outcome.failed++;
    }
  }
  return outcome;
}

export function batchMoveMessage({ moved, failed }: BatchMoveOutcome): string {
  return failed === 0
    ? `成功移动 ${moved.length} 首歌曲到目录`
    : `移动完成：成功 ${moved.length} 首，失败 ${failed} 首`;
}

export interface BatchMetadataOutcome {
  tracks: TrackV2[];
  message: string;
  /** The paths sent that came back without a record: files the edit left unchanged. */
  unchanged: string[];
}

/**
 * Writes artist and album (trimmed; blank sent as null) into the files of `tracks`. The message
 * counts the records returned and, when some files were left out, those files with their names.
 */
export async function runBatchMetadata(
  tracks: readonly TrackV2[],
  artistField: string,
  albumField: string,
  update: typeof batchUpdateMetadata = batchUpdateMetadata,
): Promise<BatchMetadataOutcome> {
  const artist = artistField.trim() || null;
  const album = albumField.trim() || null;
  const absPaths = tracks.map((t) => t.absPath).filter((p) => p);
  const returned = await update({ absPaths, artist, album });
  const changes = [artist !== null ? `艺术家: ${artist}` : "", album !== null ? `专辑: ${album}` : ""]
    .filter(Boolean)
    .join(", ");
  const unchanged = pathsLeftOut(absPaths, returned);
  return {
    tracks: returned,
    message: `已更新 ${returned.length} 首歌曲的元数据 (${changes})${unchangedFilesText(unchanged)}`,
    unchanged,
  };
}

/** The page buttons of the pager: numbers and "..." gaps. */
export function pageButtons(current: number, total: number): (number | "...")[] {
  if (total <= 7) return Array.from({ length: total }, (_, i) => i + 1);
  const out: (number | "...")[] = [1];
  if (current > 4) out.push("...");
  for (let p = Math.max(2, current - 2); p <= Math.min(total - 1, current + 2); p++) out.push(p);
  if (current < total - 3) out.push("...");
  out.push(total);
  return out;
}
