// Cancelling a pending scan asks first (declining keeps it), then closes the panel at once; the
// scan call runs on detached: its later events are not shown, a second scan is refused until it
// has settled, and its result is dropped with the toast "扫描已取消". A new scan then lists the
// library.
import {
  answerNextConfirm,
  chooseLibraryFolder,
  closeFinishedScanPanel,
  confirmSettings,
  emitScanProgress,
  holdNextScan,
  callsOf,
  scanCard,
  scanPanel,
  toastsShown,
  waitForListTotal,
  waitForScan,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg", "tags/tagged.opus", "tags/tagged.m4a"];

const SCAN = "scan_library_v2_command";

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  await watchToasts(page);
  const hold = await holdNextScan(page);
  await chooseLibraryFolder(t);
  await confirmSettings(t);
  await hold.request;

  const panel = scanPanel(page);
  await panel.waitFor();
  await emitScanProgress(host, {
    phase: "fingerprint",
    current: 3,
    total: 7,
    message: "需要计算指纹 7 文件(使用 4 线程)",
  });
  await panel.getByText("3 / 7 (43%)").waitFor();

  // Declining the question keeps the scan and its panel.
  const declined = answerNextConfirm(page, false);
  await panel.getByRole("button", { name: "取消扫描" }).click();
  const question = await declined;
  assert.equal(question, "确定要取消扫描吗？\n\n已处理 3 / 7 个文件\n\n已处理的数据会自动保存，下次扫描时会继续。");
  await panel.getByText("3 / 7 (43%)").waitFor();
  assert.equal(await panel.getByRole("button", { name: "取消扫描" }).isEnabled(), true);

  // Cancelled from the minimised card: the card goes and no panel comes back.
  await panel.getByRole("button", { name: "最小化到后台" }).click();
  const card = scanCard(page);
  await card.waitFor();
  const accepted = answerNextConfirm(page, true);
  await card.getByRole("button", { name: "取消扫描" }).click();
  assert.match(await accepted, /^确定要取消扫描吗？/);
  await card.waitFor({ state: "detached" });
  assert.equal(await panel.count(), 0);

  // Events of the cancelled run are no longer shown (handled once a later call has answered).
  await emitScanProgress(host, { phase: "acoustid", current: 5, total: 7 });
  await t.invoke("media_base_url", {});
  assert.equal(await panel.count(), 0);
  assert.equal(await card.count(), 0);

  // The cancelled call has not settled: a second scan is refused, and nothing is asked of the host.
  const beforeRefused = t.bridgeLog.length;
  await page.getByRole("button", { name: "扫描文件夹" }).click();
  await waitForToast(page, "已有扫描正在进行，请稍后再试");
  assert.equal(callsOf(t, SCAN, beforeRefused).length, 0);

  // The host runs the scan and answers; the page drops the result.
  hold.release();
  const tracks = await waitForScan(t);
  assert.ok(tracks.length >= library.length);
  await waitForToast(page, "扫描已取消");
  await page.getByText("暂无匹配结果").waitFor();
  assert.equal(await page.locator("[data-track-id]").count(), 0);
  assert.equal(await panel.count(), 0);
  assert.ok(!(await toastsShown(page)).some((text) => text.startsWith("扫描失败")));

  // Once it has settled a new scan runs and lists the library.
  const beforeRescan = t.bridgeLog.length;
  await page.getByRole("button", { name: "扫描文件夹" }).click();
  const again = await waitForScan(t, beforeRescan);
  assert.equal(again.length, tracks.length);
  await waitForListTotal(page, again.length, again.length);
  await closeFinishedScanPanel(page);
  assert.equal(callsOf(t, SCAN).length, 2);
}
