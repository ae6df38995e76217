// How the player's ids follow edits: a renamed track's id moves, a deleted track leaves.
import type { PlayerIds } from "./playerState";

function moveKey<V>(map: Record<string, V>, oldId: string, newId: string): Record<string, V> {
  if (!Object.prototype.hasOwnProperty.call(map, oldId)) return map;
  const next = { ...map, [newId]: map[oldId] };
  delete next[oldId];
  return next;
}

/** After a save that renamed the file: the old id becomes the new one in the player's ids. */
export function remapPlayerIds(player: PlayerIds, oldId: string, newId: string): PlayerIds {
  if (oldId === newId) return player;
  const swap = (id: string) => (id === oldId ? newId : id);
  return {
    ...player,
    currentId: player.currentId === oldId ? newId : player.currentId,
    playQueue: player.playQueue.map(swap),
    playHistory: player.playHistory.map(swap),
    playCountMap: moveKey(player.playCountMap, oldId, newId),
    lastPlayedMap: moveKey(player.lastPlayedMap, oldId, newId),
  };
}

/**
 * After a track was deleted: it leaves the queue and the history. When it was playing, the queue
 * entry now at its position (the first when it stood last) plays; with no other entry nothing does.
 */
export function removeFromPlayer(player: PlayerIds, trackId: string): PlayerIds {
  const index = player.playQueue.indexOf(trackId);
  const playQueue = player.playQueue.filter((id) => id !== trackId);
  const playHistory = player.playHistory.filter((id) => id !== trackId);
  if (player.currentId !== trackId) return { ...player, playQueue, playHistory };
  if (playQueue.length === 0) return { ...player, playQueue, playHistory, currentId: null, isPlaying: false };
  const at = index >= 0 && index < playQueue.length ? index : 0;
  return { ...player, playQueue, playHistory, currentId: playQueue[at], isPlaying: true };
}
