// The library folder changes while a scan of the old one is pending: the scan the new folder
// would start is refused until the old call has settled, the old call's result is dropped
// instead of listing the old folder's tracks, and a scan asked for afterwards lists the new one.
import fs from "node:fs";
import path from "node:path";
import {
  callsOf,
  chooseLibraryFolder,
  closeFinishedScanPanel,
  confirmSettings,
  holdNextScan,
  scanCard,
  scanPanel,
  settingsDialog,
  waitForCall,
  waitForListTotal,
  waitForScan,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";
import { waitUntil } from "./lib/wait.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg"];

const SCAN = "scan_library_v2_command";

export default async function (t) {
  const { assert, page, host } = t;
  const other = path.join(host.tmp, "other");
  fs.mkdirSync(other);
  for (const f of ["tagged.opus", "tagged.m4a", "tagged.wav"]) {
    fs.copyFileSync(path.join(t.fixtures, "tags", f), path.join(other, f));
  }
  const otherRoot = fs.realpathSync(other);
  const dropped = [];
  page.on("console", (m) => {
    if (m.text().startsWith("扫描结果已丢弃")) dropped.push(m.text());
  });

  await t.open();
  await watchToasts(page);
  const hold = await holdNextScan(page);
  await chooseLibraryFolder(t);
  await confirmSettings(t);
  assert.deepEqual(await hold.request, { libraryRoot: host.libraryRoot });

  // With the panel minimised, the settings are saved with another folder.
  await scanPanel(page).getByRole("button", { name: "最小化到后台" }).click();
  await scanCard(page).waitFor();
  await page.getByRole("button", { name: "设置曲库" }).click();
  await settingsDialog(page).waitFor();
  const mark = t.bridgeLog.length;
  await chooseLibraryFolder(t, otherRoot);
  await confirmSettings(t);
  await waitForCall(t, "load_library_cache", { after: mark, match: (e) => e.args.libraryRoot === otherRoot });
  await waitForToast(page, "已设置曲库目录");
  await waitForToast(page, "已有扫描正在进行，请稍后再试");
  assert.equal(callsOf(t, SCAN, mark).length, 0);

  // The old folder's scan answers; its tracks do not enter the new folder's list.
  hold.release();
  const old = await waitForScan(t);
  assert.equal(old.length, library.length);
  await waitUntil(() => dropped.length > 0, "the page to log that it dropped the old folder's scan result");
  assert.ok(dropped[0].includes(host.libraryRoot), dropped[0]);
  assert.equal(await page.locator("[data-track-id]").count(), 0);
  await closeFinishedScanPanel(page);

  // A scan asked for now runs for the new folder.
  const again = t.bridgeLog.length;
  await page.getByRole("button", { name: "扫描文件夹" }).click();
  const tracks = await waitForScan(t, again);
  assert.equal(callsOf(t, SCAN, again)[0].args.libraryRoot, otherRoot);
  assert.deepEqual(tracks.map((x) => x.relPath).sort(), ["tagged.m4a", "tagged.opus", "tagged.wav"]);
  await waitForListTotal(page, 3, 3);
  await closeFinishedScanPanel(page);
}
