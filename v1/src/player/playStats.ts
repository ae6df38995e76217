// Play counts and last-played times, kept as JSON text in the page's local storage.

export const PLAY_COUNT_KEY = "playCountMap";
export const LAST_PLAYED_KEY = "lastPlayedMap";

function isNumberMap(value: unknown): value is Record<string, number> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  return Object.values(value).every((v) => typeof v === "number");
}

/** The stored map; an unreadable text is logged and removed, and the map starts empty. */
export function loadStatMap(key: string, storage: Storage = localStorage): Record<string, number> {
  let text: string | null = null;
  try {
    text = storage.getItem(key);
    if (text === null) return {};
    const value: unknown = JSON.parse(text);
    if (!isNumberMap(value)) throw new Error("not a map of numbers");
    return value;
  } catch (e) {
    console.error(`[${key}] localStorage 读取失败，重置为空:`, e);
    try {
      storage.removeItem(key);
    } catch {
      // nothing more to do: the map starts empty either way
    }
    return {};
  }
}

/** Writes the map back; a failed write is logged and the in-memory map stays. */
export function saveStatMap(key: string, map: Readonly<Record<string, number>>, storage: Storage = localStorage) {
  try {
    storage.setItem(key, JSON.stringify(map));
  } catch (e) {
    console.error(`[${key}] localStorage 写入失败:`, e);
  }
}
