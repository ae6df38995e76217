// The player's ids as the page holds them, and the hook that owns them.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { LAST_PLAYED_KEY, loadStatMap, PLAY_COUNT_KEY, saveStatMap } from "./playStats";

/** The player-side ids that the shell's own flows (save with rename, delete) touch. */
export interface PlayerIds {
  currentId: string | null;
  isPlaying: boolean;
  playQueue: string[];
  playHistory: string[];
  playCountMap: Record<string, number>;
  lastPlayedMap: Record<string, number>;
}

export const INITIAL_PLAYER: PlayerIds = {
  currentId: null,
  isPlaying: false,
  playQueue: [],
  playHistory: [],
  playCountMap: {},
  lastPlayedMap: {},
};

export interface PlayerState {
  player: PlayerIds;
  setPlayer: Dispatch<SetStateAction<PlayerIds>>;
}

/** Writes a statistics map back after each change of it (not the map read at start). */
function usePersistedMap(key: string, map: Record<string, number>) {
  const written = useRef(map);
  useEffect(() => {
    if (written.current === map) return;
    written.current = map;
    saveStatMap(key, map);
  }, [key, map]);
}

/**
 * The player's state: nothing plays and the queue is empty at start; the play counts and
 * last-played times come from local storage and are written back after every change.
 */
export function usePlayerState(): PlayerState {
  const [player, setPlayer] = useState<PlayerIds>(() => ({
    ...INITIAL_PLAYER,
    playCountMap: loadStatMap(PLAY_COUNT_KEY),
    lastPlayedMap: loadStatMap(LAST_PLAYED_KEY),
  }));
  usePersistedMap(PLAY_COUNT_KEY, player.playCountMap);
  usePersistedMap(LAST_PLAYED_KEY, player.lastPlayedMap);
  return { player, setPlayer };
}
