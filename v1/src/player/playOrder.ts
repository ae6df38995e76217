// Which track plays next or before, and how the queue and history change when playing starts.
// Pure functions over ids; the random source is injected so that tests can fix it.

export type PlayMode = "list" | "random" | "single";

/** A uniform integer in [0, n). */
export type RandomIndex = (n: number) => number;

export const mathRandomIndex: RandomIndex = (n) => Math.floor(Math.random() * n);

export const HISTORY_LIMIT = 100;

export interface PlayOrderInput {
  currentId: string | null;
  playMode: PlayMode;
  playQueue: readonly string[];
}

/** The next id, or null when there is none. Random mode draws until it differs from the current. */
export function nextTrackId(p: PlayOrderInput, random: RandomIndex = mathRandomIndex): string | null {
  const { currentId, playMode, playQueue } = p;
  if (currentId === null) return null;
  if (playMode === "single") return currentId;
  if (playQueue.length === 0) return null;
  if (playMode === "random") {
    // The queue holds every id once, so a queue of two or more always has another entry.
    if (playQueue.length === 1) return playQueue[0];
    for (;;) {
      const id = playQueue[random(playQueue.length)];
      if (id !== currentId) return id;
    }
  }
  const at = playQueue.indexOf(currentId);
  if (at < 0) return playQueue[0];
  return playQueue[(at + 1) % playQueue.length];
}

/** The previous id, or null when there is none. Random mode may give the current one. */
export function previousTrackId(p: PlayOrderInput, random: RandomIndex = mathRandomIndex): string | null {
  const { currentId, playMode, playQueue } = p;
  if (currentId === null) return null;
  if (playMode === "single") return currentId;
  if (playQueue.length === 0) return null;
  if (playMode === "random") return playQueue[random(playQueue.length)];
  const at = playQueue.indexOf(currentId);
  if (at < 0) return playQueue[playQueue.length - 1];
  return playQueue[(at - 1 + playQueue.length) % playQueue.length];
}

export function nextPlayMode(mode: PlayMode): PlayMode {
  return mode === "list" ? "random" : mode === "random" ? "single" : "list";
}

/** The history with `id` appended, the oldest entries dropped beyond the limit. */
export function pushHistory(history: readonly string[], id: string): string[] {
  const next = [...history, id];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

/** The queue with the ids it lacks appended in the given order (each id once). */
export function appendToQueue(queue: readonly string[], ids: readonly string[]): string[] {
  const seen = new Set(queue);
  const next = [...queue];
  for (const id of ids) {
    if (seen.has(id)) continue;
    seen.add(id);
    next.push(id);
  }
  return next;
}

/**
 * The queue after a double click on `trackId` in a page of `pageIds`: the page rotated to start
 * at the track, less the ids already queued, inserted right after the current id when it is
 * queued, else in front. Null when the track is not on the page.
 */
export function queueForPagePlay(
  queue: readonly string[],
  currentId: string | null,
  trackId: string,
  pageIds: readonly string[],
): string[] | null {
  const at = pageIds.indexOf(trackId);
  if (at < 0) return null;
  const rotated = [...pageIds.slice(at), ...pageIds.slice(0, at)];
  const queued = new Set(queue);
  const fresh: string[] = [];
  for (const id of rotated) {
    if (queued.has(id)) continue;
    queued.add(id);
    fresh.push(id);
  }
  const current = currentId === null ? -1 : queue.indexOf(currentId);
  if (current < 0) return [...fresh, ...queue];
  return [...queue.slice(0, current + 1), ...fresh, ...queue.slice(current + 1)];
}

/** One counted start of `id` at `nowMs`. */
export function countStart(
  counts: Readonly<Record<string, number>>,
  lastPlayed: Readonly<Record<string, number>>,
  id: string,
  nowMs: number,
): { playCountMap: Record<string, number>; lastPlayedMap: Record<string, number> } {
  return {
    playCountMap: { ...counts, [id]: (counts[id] ?? 0) + 1 },
    lastPlayedMap: { ...lastPlayed, [id]: nowMs },
  };
}
