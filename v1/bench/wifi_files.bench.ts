// The Wi-Fi view's list work on a 50,000-file library with tags on most tracks: the visible list
// under each kind of filter (with the row page), the folder tree's input, the "everything"
// summary and the items of a 5,000-file selection.
//   npx vitest bench --run bench/wifi_files.bench.ts
import { bench, describe } from "vitest";
import type { TrackV2, WifiLibraryFile } from "../src/foundation/records";
import { buildDirTree } from "../src/library/dirTree";
import { defaultTagState } from "../src/tags/tagModel";
import {
  folderPairs,
  pageOfRows,
  selectedItems,
  syncAllSummary,
  trackLookup,
  visibleFiles,
} from "../src/wifi/wifiFiles";
import { unfilteredOptions, wifiFile } from "../src/wifi/wifiFiles.testutil";
import { plainTrack } from "../src/library/testTracks.testutil";
import { seededRandom } from "../src/foundation/seededRandom.testutil";

const N = 50_000;
const rnd = seededRandom(11);

const doc = defaultTagState();
const tagIds = doc.tagGroups.flatMap((g) => g.tags.map((t) => t.id));
const tracks: TrackV2[] = [];
const files: WifiLibraryFile[] = [];
for (let i = 0; i < N; i++) {
  const relPath = `歌手${rnd(400)}/专辑${rnd(8)}/${i}.mp3`;
  tracks.push(
    plainTrack(relPath, {
      id: "id" + i,
      absPath: "/music/" + relPath,
      acoustId: "a" + i,
      title: `歌曲 ${i}`,
      artist: `歌手${rnd(400)}`,
      album: `专辑${rnd(3000)}`,
      hasLyric: i % 3 === 0,
    }),
  );
  if (i % 5 !== 0) doc.audioAssignments["a" + i] = [tagIds[rnd(tagIds.length)], tagIds[rnd(tagIds.length)]];
  files.push(wifiFile(relPath, { absPath: "/music/" + relPath, size: 4_000_000 + rnd(1000), lastModified: rnd(1e9) }));
  if (i % 3 === 0) {
    const lrc = relPath.replace(/\.mp3$/, ".lrc");
    files.push(wifiFile(lrc, { absPath: "/music/" + lrc, size: 2000 }));
  }
}
files.push(wifiFile("_data/library.json", { absPath: "/music/_data/library.json", size: 9e7 }));

const base = unfilteredOptions(doc, tracks);
const selection = new Set(files.filter((_, i) => i % 13 === 0).map((f) => f.relPath));

describe("wifi view, 50,000 files", () => {
  bench("library lookup", () => void trackLookup(tracks));
  bench("visible list, no filter, by name", () => void pageOfRows(visibleFiles(files, base), 1));
  bench("visible list, by size", () => void pageOfRows(visibleFiles(files, { ...base, sortKey: "size" }), 1));
  bench(
    "visible list, search in all fields",
    () => void pageOfRows(visibleFiles(files, { ...base, searchText: "歌手12" }), 1),
  );
  bench("visible list, folder", () => void pageOfRows(visibleFiles(files, { ...base, folder: "歌手7" }), 1));
  bench(
    "visible list, two tags",
    () =>
      void pageOfRows(
        visibleFiles(files, { ...base, tagFilter: { tagIds: new Set(tagIds.slice(0, 2)), untagged: false } }),
        1,
      ),
  );
  bench("folder tree", () => void buildDirTree(folderPairs("push", tracks, files)));
  bench("everything summary", () => void syncAllSummary("push", files, [], true));
  bench("items of a 5,000-file selection", () => void selectedItems(files, selection, true));
});
