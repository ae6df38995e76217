// A library chosen through a link to its folder: the scan spells every path from the link, a
// batch edit of the artist answers with the library's own ids and paths so the rows it changed show
// the new artist, and a single edit stores its record in the same spelling as the scan's.
import fs from "node:fs";
import path from "node:path";
import {
  batchEditArtist,
  chooseLibraryFolder,
  closeFinishedScanPanel,
  confirmSettings,
  placeFiles,
  row,
  waitForListTotal,
  waitForScan,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";

export const library = [];

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, [
    ["tags/tagged.mp3", "A/one.mp3"],
    ["tags/tagged.ogg", "two.ogg"],
  ]);
  const linked = path.join(host.tmp, "linked-library");
  fs.symlinkSync(host.libraryRoot, linked);

  await t.open();
  const mark = t.bridgeLog.length;
  await chooseLibraryFolder(t, linked);
  await confirmSettings(t);
  const tracks = await waitForScan(t, mark);
  await waitForListTotal(page, 2);
  await closeFinishedScanPanel(page);
  await watchToasts(page);
  for (const track of tracks) {
    assert.equal(track.absPath, path.join(linked, track.relPath), "the scan spells from the link");
  }

  // The batch edit: the reply names each track by the library's own id, and its row changes.
  const batch = await batchEditArtist(
    t,
    tracks.map((x) => x.id),
    "Linked Artist",
  );
  const byId = new Map(tracks.map((x) => [x.id, x]));
  assert.equal(batch.envelope.data.length, 2);
  for (const record of batch.envelope.data) {
    const known = byId.get(record.id);
    assert.ok(known, `the reply's id ${record.id} (${record.relPath}) is no row of the library`);
    assert.equal(record.relPath, known.relPath);
    assert.equal(record.absPath, known.absPath);
  }
  await waitForToast(page, "已更新 2 首歌曲的元数据 (艺术家: Linked Artist)");
  for (const track of tracks) await row(page, track.id).filter({ hasText: "Linked Artist" }).waitFor();

  // A single edit through the command: its record is stored as the scan spelled it.
  const one = tracks.find((x) => x.relPath === "A/one.mp3");
  const edited = await t.invoke("update_track_metadata", { absPath: one.absPath, title: "Linked Title" });
  assert.equal(edited.ok, true, `edit failed: ${edited.error}`);
  assert.equal(edited.value.id, one.id);
  assert.equal(edited.value.absPath, one.absPath);
  const cache = JSON.parse(fs.readFileSync(path.join(host.libraryRoot, "_data", "library.json"), "utf8"));
  for (const record of cache.tracks) {
    assert.equal(record.absPath, path.join(linked, record.relPath), "one spelling in library.json");
  }
}
