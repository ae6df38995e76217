// The choices of which text a search looks in, as both the track list and the Wi-Fi file list
// offer them; the track list adds the lyrics.
import type { SearchType } from "./listTypes";

export type FieldSearchType = Exclude<SearchType, "lyric">;

export const FIELD_SEARCH_OPTIONS: readonly (readonly [FieldSearchType, string])[] = [
  ["all", "全部"],
  ["fileName", "文件名"],
  ["title", "歌曲名"],
  ["artist", "歌手"],
  ["album", "专辑"],
  ["story", "故事"],
];
