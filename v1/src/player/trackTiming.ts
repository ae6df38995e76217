// Shown times of the playing track: a CUE virtual track is a span [startTime, endTime) of its
// source file, so the element's raw position is offset by the start.
import type { TrackV2 } from "../foundation/records";

type Timed = Pick<TrackV2, "isVirtualTrack" | "startTime" | "endTime" | "duration">;

function startOf(track: Timed | null | undefined): number {
  return track?.isVirtualTrack ? (track.startTime ?? 0) : 0;
}

/**
 * Where a virtual track stops inside its file, or null when it plays to the file's end: the last
 * track of a sheet has no end, and an end at or before the start is no usable end either.
 */
export function spanEnd(track: Timed | null | undefined): number | null {
  if (!track?.isVirtualTrack || track.endTime === undefined || track.endTime === null) return null;
  return track.endTime > startOf(track) ? track.endTime : null;
}

export function shownCurrentTime(track: Timed | null | undefined, rawPosition: number): number {
  return Math.max(0, rawPosition - startOf(track));
}

export function shownDuration(track: Timed | null | undefined, rawDuration: number): number {
  if (track?.isVirtualTrack) {
    const end = spanEnd(track);
    if (end !== null && track.startTime !== undefined) return end - track.startTime;
    if (track.duration !== undefined && track.duration !== null) return track.duration;
  }
  return rawDuration;
}

/** The element position for a shown position. */
export function seekTarget(track: Timed | null | undefined, shown: number): number {
  return shown + startOf(track);
}

/** Where the element starts (and restarts) the track. */
export function startPosition(track: Timed | null | undefined): number {
  return startOf(track);
}

/** Whether the element has reached the end of the track's span (never for a whole file). */
export function pastSpanEnd(track: Timed | null | undefined, rawPosition: number): boolean {
  const end = spanEnd(track);
  return end !== null && rawPosition >= end;
}
