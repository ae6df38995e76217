// First start: the settings dialog opens without a library, the folder comes from the folder
// picker, saving it scans the library, the tracks are listed, and after a reload the library is
// loaded again without asking; a search narrows the list.
import {
  callsOf,
  chooseLibraryFolder,
  confirmSettings,
  reloadLibrary,
  settingsDialog,
  waitForListTotal,
  waitForScan,
} from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.flac", "tags/tagged.ogg", "tags/tagged.wav"];

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  await chooseLibraryFolder(t);
  await confirmSettings(t);

  // Every file is listed; the FLAC file's embedded CUE sheet adds its virtual tracks. Checkpoints
  // list tracks while the scan runs, so the list is checked against the scan's answer.
  const tracks = await waitForScan(t);
  assert.equal(tracks.filter((x) => !x.isVirtualTrack).length, library.length);
  assert.ok(tracks.length > library.length);
  await waitForListTotal(page, tracks.length, tracks.length);
  const scans = callsOf(t, "scan_library_v2_command");
  assert.equal(scans.length, 1);
  assert.equal(scans[0].args.libraryRoot, host.libraryRoot);

  await reloadLibrary(t, tracks.length);
  assert.equal(await settingsDialog(page).count(), 0);
  assert.equal(await page.getByRole("dialog").count(), 0);

  // Searching narrows the list to the matching track: the second track of the FLAC's CUE sheet.
  await page.getByPlaceholder("搜索...").fill("第二首");
  await waitForListTotal(page, 1, 1);
  await page.getByPlaceholder("搜索...").fill("");
  await waitForListTotal(page, tracks.length, tracks.length);
}
