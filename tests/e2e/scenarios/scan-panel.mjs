// The scan's progress panel follows the scan_detail_progress events of a pending scan: its steps,
// counts and current file; it minimises to a card by hand and by itself at the acoustic-id step,
// where the page lists the tracks of the scan's checkpoint while the scan goes on; once the real
// scan has answered the list holds its tracks and the panel shows all steps done.
import fs from "node:fs";
import path from "node:path";
import {
  chooseLibraryFolder,
  closeFinishedScanPanel,
  confirmSettings,
  emitScanProgress,
  holdNextScan,
  scanCard,
  scanPanel,
  scanSteps,
  waitForCall,
  waitForListTotal,
  waitForScan,
  waitForSteps,
} from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg", "tags/tagged.opus"];

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  const hold = await holdNextScan(page);
  await chooseLibraryFolder(t);
  await confirmSettings(t);
  assert.deepEqual(await hold.request, { libraryRoot: host.libraryRoot });

  // The run starts with its own "listing" record: nothing counted yet.
  const panel = scanPanel(page);
  await panel.waitFor();
  await waitForSteps(page, { start: "completed", listing: "running" });
  assert.deepEqual(await scanSteps(page), [
    ["start", "completed"],
    ["listing", "running"],
    ["fingerprint", "pending"],
    ["acoustid", "pending"],
    ["complete", "pending"],
  ]);

  await emitScanProgress(host, {
    phase: "fingerprint",
    current: 2,
    total: 5,
    path: `${host.libraryRoot}/专辑/第一首.mp3`,
    message: "需要计算指纹 5 文件(使用 4 线程)",
  });
  await waitForSteps(page, { listing: "completed", fingerprint: "running" });
  await panel.getByText("2 / 5 (40%)").waitFor();
  await panel.getByText("第一首.mp3", { exact: true }).waitFor();
  await panel.getByText("需要计算指纹 5 文件(使用 4 线程)").waitFor();

  // Minimised by hand: a card with the counts instead of the dialog; restored again.
  await panel.getByRole("button", { name: "最小化到后台" }).click();
  const card = scanCard(page);
  await card.waitFor();
  assert.equal(await panel.count(), 0);
  await card.getByText("2 / 5").waitFor();
  await card.getByText("40%").waitFor();
  await card.getByText("第一首.mp3").waitFor();
  await card.getByRole("button", { name: "恢复窗口" }).click();
  await panel.waitFor();
  assert.equal(await card.count(), 0);

  // The acoustic-id step minimises the panel by itself and lists the checkpoint the scan wrote.
  fs.mkdirSync(path.join(host.libraryRoot, "_data"), { recursive: true });
  fs.copyFileSync(
    path.join(t.fixtures, "library", "library_compact.json"),
    path.join(host.libraryRoot, "_data", "library.json"),
  );
  const mark = t.bridgeLog.length;
  await emitScanProgress(host, { phase: "acoustid", current: 3, total: 5, message: "需要计算 2 个声纹(使用 4 线程)" });
  await card.getByText("3 / 5").waitFor();
  await card.getByText("60%").waitFor();
  assert.equal(await panel.count(), 0);
  const cache = await waitForCall(t, "load_library_cache", { after: mark });
  assert.equal(cache.envelope.ok, true);
  await waitForListTotal(page, 3, 3);
  await page.locator("[data-track-id]").filter({ hasText: "晴天" }).waitFor();
  // The list stays usable while the scan runs: a search narrows the checkpoint's tracks.
  await page.getByPlaceholder("搜索...").fill("晴天");
  await waitForListTotal(page, 1, 1);
  await page.getByPlaceholder("搜索...").fill("");
  await waitForListTotal(page, 3, 3);
  assert.equal(await card.count(), 1);

  // The real scan runs and answers: the list holds its tracks, the panel shows the whole run done.
  hold.release();
  const tracks = await waitForScan(t);
  const files = library.length;
  assert.equal(tracks.filter((x) => !x.isVirtualTrack).length, files);
  await waitForListTotal(page, tracks.length);
  await panel.waitFor();
  assert.equal(await card.count(), 0);
  assert.deepEqual(
    (await scanSteps(page)).map(([, status]) => status),
    ["completed", "completed", "completed", "completed", "completed"],
  );
  // The native scan's closing message: every file added, the checkpoint's records removed.
  await panel.getByTestId("scan-step-complete").getByText(`Added ${files} tracks, modified 0, removed 3`).waitFor();
  await closeFinishedScanPanel(page);
  await waitForListTotal(page, tracks.length);
}
