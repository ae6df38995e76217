// Texts the player bar and the player view show for a track.
import type { TrackV2 } from "../foundation/records";
import { fileStem } from "../library/trackFormat";

/** "m:ss" (no hours); "0:00" for a value that is not finite or is negative. */
export function formatPlayTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function trackDisplayTitle(track: Pick<TrackV2, "title" | "name">): string {
  const title = track.title?.trim() ?? "";
  return title !== "" ? title : fileStem(track.name);
}

export function trackDisplaySubtitle(track: Pick<TrackV2, "artist" | "album" | "relPath">): string {
  if (track.artist || track.album) return `${track.artist || "未知艺术家"} · ${track.album || "未知专辑"}`;
  return track.relPath;
}
