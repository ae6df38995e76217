// The panel of a finished scan is closed with its button while the scan's answer is still on its
// way (the host sends "complete" before it writes the cache once more and answers): closing
// does not ask, and the answer still lists the scanned tracks instead of being dropped as a
// cancelled run.
import {
  chooseLibraryFolder,
  confirmSettings,
  holdNextCall,
  holdNextScan,
  scanPanel,
  toastsShown,
  waitForScan,
  waitForSteps,
  watchToasts,
} from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.flac", "tags/tagged.opus"];

export default async function (t) {
  const { assert, page } = t;
  await t.open();
  await watchToasts(page);
  const scan = await holdNextScan(page, { answered: true });
  // The list refresh at the acoustic-id step is held too, so that only the scan's answer can
  // fill the list (the library load before the scan goes through).
  const refresh = await holdNextCall(page, "load_library_cache", { after: scan.request });
  await chooseLibraryFolder(t);
  await confirmSettings(t);
  await scan.request;
  await scan.answered;

  const panel = scanPanel(page);
  await waitForSteps(page, { complete: "completed" });
  await refresh.request;
  const asked = [];
  page.on("dialog", (d) => {
    asked.push(d.message());
    d.dismiss().catch(() => {});
  });
  await panel.getByRole("button", { name: "确定", exact: true }).click();
  await panel.waitFor({ state: "detached" });
  assert.deepEqual(asked, []);

  scan.release();
  const tracks = await waitForScan(t);
  assert.ok(tracks.length > library.length);
  await page.waitForFunction(
    (n) => (window.__toasts ?? []).includes("扫描已取消") || document.querySelectorAll("[data-track-id]").length === n,
    tracks.length,
  );
  assert.ok(!(await toastsShown(page)).includes("扫描已取消"), "the finished scan's answer was dropped as cancelled");
  assert.equal(await page.locator("[data-track-id]").count(), tracks.length);
  refresh.release();
}
