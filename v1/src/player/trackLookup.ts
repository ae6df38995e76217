// The library's tracks by id, for the player's few lookups. The map is filled on the first
// lookup, not when the list arrives: a new list of a large library would otherwise cost the page
// a pass over every track in the render that shows it, even while nothing plays.
import type { TrackV2 } from "../foundation/records";

/** Lookups by id in one list object (of records sharing an id, the last one). */
export interface TrackLookup {
  get(id: string): TrackV2 | undefined;
  has(id: string): boolean;
}

export function trackLookup(tracks: readonly TrackV2[]): TrackLookup {
  let map: Map<string, TrackV2> | null = null;
  const byId = () => {
    if (!map) {
      map = new Map();
      for (const t of tracks) map.set(t.id, t);
    }
    return map;
  };
  return {
    get: (id) => byId().get(id),
    has: (id) => byId().has(id),
  };
}
