// Small Wi-Fi view records for the tests and benchmarks: a file of an exchange and the options of
// an unfiltered visible list sorted by name.
import type { LibraryStateV2, TrackV2, WifiLibraryFile } from "../foundation/records";
import { NO_TAG_FILTER, trackLookup, type VisibleOptions } from "./wifiFiles";

/** A file at `relPath` of the kind its path tells (lyrics, state file or audio); every field can be overridden. */
export function wifiFile(relPath: string, over: Partial<WifiLibraryFile> = {}): WifiLibraryFile {
  const kind = relPath.endsWith(".lrc") ? "lyric" : relPath.startsWith("_data/") ? "state" : "audio";
  return { relPath, absPath: "/lib/" + relPath, size: 10, lastModified: 0, kind, ...over };
}

/** Every file shown, no search, no tag filter, by name ascending. */
export function unfilteredOptions(tagState: LibraryStateV2, tracks: readonly TrackV2[]): VisibleOptions {
  return {
    tagFiles: true,
    folder: null,
    searchField: "all",
    searchText: "",
    tagFilter: NO_TAG_FILTER,
    tagState,
    lookup: trackLookup(tracks),
    sortKey: "name",
    order: "asc",
  };
}
