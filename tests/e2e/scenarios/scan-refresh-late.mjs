// The scan's early refresh reads the cache as it stood before the acoustic stage. When its answer
// reaches the page only after the scan's own result (a loaded machine answers in any order), the
// list keeps the result: the older records would drop what the scan found and the acoustic ids
// that tags are filed under.
import {
  emitScanProgress,
  holdNextCall,
  holdNextScan,
  placeFiles,
  setUpLibrary,
  waitForListTotal,
  waitForScan,
} from "./lib/library.mjs";
import { waitUntil } from "./lib/wait.mjs";

export const library = [];

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, [["tags/tagged.mp3", "a.mp3"]]);
  await setUpLibrary(t);
  placeFiles(t, [["tags/tagged.ogg", "b.ogg"]]);

  // The scan waits in the browser while its early refresh reads the cache of the first scan, and
  // that answer is held back from the page until the scan's result is shown.
  const scan = await holdNextScan(page);
  const refresh = await holdNextCall(page, "load_library_cache", { answered: true, after: scan.request });
  const mark = t.bridgeLog.length;
  await page.getByRole("button", { name: "扫描文件夹" }).click();
  await scan.request;
  await emitScanProgress(t.host, { phase: "acoustid", current: 0, total: 2 });
  await refresh.answered;
  scan.release();
  const tracks = await waitForScan(t, mark);
  assert.equal(tracks.length, 2);
  await waitForListTotal(page, 2);

  const late = t.bridgeLog.slice(mark).find((e) => e.cmd === "load_library_cache");
  refresh.release();
  await waitUntil(() => late.envelope, "the early refresh's answer to reach the page");
  assert.equal(late.envelope.data.tracks.length, 1, "the refresh read the cache of the first scan");
  // Two frames after the answer arrived, the page has handled it.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await waitForListTotal(page, 2, 2);
}
