// The player's ids as the page holds them, and the hook that owns them.
import { useState, type Dispatch, type SetStateAction } from "react";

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

/** The player's state: nothing plays and the queue is empty at start. */
export function usePlayerState(): PlayerState {
  const [player, setPlayer] = useState<PlayerIds>(INITIAL_PLAYER);
  return { player, setPlayer };
}
