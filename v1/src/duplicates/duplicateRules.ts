// How the duplicate manager judges and describes the copies of a group: quality score, keep
// reason, relation texts, display order and the duration, size and quality texts.
import type { DuplicateGroup, TrackV2 } from "../foundation/records";
import { formatPlayTime } from "../player/trackDisplay";

type Quality = Pick<TrackV2, "format" | "bitrate">;

const LOSSLESS = new Set(["flac", "wav", "aiff"]);

const REASON_LABELS: Record<string, string> = {
  fileHash: "文件指纹相同",
  acoustId: "声纹ID相同",
  metadata: "歌曲信息相同",
  fileName: "文件名相同",
  fingerprintSimilar: "声纹相似",
};

/** The label of a duplicate reason; an unknown value shows itself. */
export function reasonLabel(reason: string): string {
  return REASON_LABELS[reason] ?? reason;
}

/** The label of a known reason only (the ignored list shows nothing for others). */
export function knownReasonLabel(reason: string): string | undefined {
  return REASON_LABELS[reason];
}

function isLossless(track: Quality): boolean {
  return LOSSLESS.has((track.format ?? "").toLowerCase());
}

export function qualityScore(track: Quality): number {
  if (isLossless(track)) return 100;
  const kbps = track.bitrate ?? 0;
  if (kbps >= 320) return 90;
  if (kbps >= 256) return 80;
  if (kbps >= 192) return 70;
  if (kbps >= 128) return 60;
  return 50;
}

export function metadataCompleteness(track: Pick<TrackV2, "title" | "artist" | "album">): number {
  return (track.title ? 10 : 0) + (track.artist ? 10 : 0) + (track.album ? 5 : 0);
}

function qualityReason(kept: Quality): string {
  const format = (kept.format ?? "").toLowerCase();
  if (LOSSLESS.has(format)) return "无损音质";
  const kbps = kept.bitrate ?? 0;
  if (format === "mp3" || format === "m4a" || format === "aac") {
    if (kbps >= 320) return "320kbps高音质";
    if (kbps >= 256) return "256kbps音质";
    if (kbps >= 192) return "192kbps音质";
  }
  if (format === "ogg" || format === "opus") return "高效编码音质";
  return "音质更好";
}

/** Why `kept` is the copy to keep among `tracks`. */
export function keepReason(kept: TrackV2, tracks: readonly TrackV2[]): string {
  const others = tracks.filter((t) => t.absPath !== kept.absPath);
  if (others.length === 0) return "默认保留";
  const score = qualityScore(kept);
  if (others.every((t) => qualityScore(t) < score)) return qualityReason(kept);
  if (others.every((t) => t.size < kept.size)) return "文件较大";
  const complete = metadataCompleteness(kept);
  if (others.every((t) => metadataCompleteness(t) < complete)) return "信息更完整";
  return "音质、大小、元数据无优势，随机保留";
}

function similaritySuffix(similarity: number | null | undefined): string {
  return typeof similarity === "number" && similarity > 0 ? ` · 声纹相似度${Math.round(similarity * 100)}%` : "";
}

/** Why the member at `position` counts as a duplicate. */
export function relationText(group: DuplicateGroup, position: number): string {
  const relations = group.fileRelations?.[String(position)];
  if (!relations || relations.length === 0) {
    return reasonLabel(group.reason) + similaritySuffix(group.similarity);
  }
  return relations
    .map((r) => {
      const other = group.tracks[r.otherFileIndex];
      const name = other?.name || `文件${r.otherFileIndex + 1}`;
      return `与"${name}": ${reasonLabel(r.reason)}${similaritySuffix(r.similarity)}`;
    })
    .join("；");
}

/** Positions of the group's tracks as the card shows them: the recommended one first. */
export function displayOrder(group: Pick<DuplicateGroup, "tracks" | "bestQualityIndex">): number[] {
  const all = group.tracks.map((_, i) => i);
  const best = group.bestQualityIndex;
  if (!Number.isInteger(best) || best < 0 || best >= all.length) return all;
  return [best, ...all.filter((i) => i !== best)];
}

export function durationText(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return "--:--";
  return formatPlayTime(seconds);
}

export function sizeText(bytes: number): string {
  if (bytes > 1_048_576) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024).toFixed(1)} KB`;
}

export type BadgeTone = "green" | "blue" | "yellow" | "orange" | "grey";

export function qualityBadge(track: Quality): { label: string; tone: BadgeTone } {
  if (isLossless(track)) return { label: "无损", tone: "green" };
  const kbps = track.bitrate ?? 0;
  if (kbps >= 320) return { label: "320k", tone: "blue" };
  if (kbps >= 256) return { label: "256k", tone: "blue" };
  if (kbps >= 192) return { label: "192k", tone: "yellow" };
  if (kbps >= 128) return { label: "128k", tone: "orange" };
  return { label: "低音质", tone: "grey" };
}
