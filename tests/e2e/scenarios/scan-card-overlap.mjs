// While a scan runs minimised to its card, the list's pager stays usable and a toast is drawn
// above the card.
import { holdNextScan, scanCard, scanPanel, setUpLibrary, watchToasts } from "./lib/library.mjs";
import { hitAtCentre } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg"];

export default async function (t) {
  const { assert, page } = t;
  await setUpLibrary(t);
  await watchToasts(page);
  const hold = await holdNextScan(page);
  await page.getByText("扫描文件夹", { exact: true }).click();
  await hold.request;
  await scanPanel(page).getByRole("button", { name: "最小化到后台" }).click();
  await scanCard(page).waitFor();

  const pager = page.getByRole("navigation", { name: "分页" });
  for (const name of ["上一页", "下一页"]) {
    assert.ok(await hitAtCentre(pager.getByRole("button", { name })), `${name} is under the scan card`);
  }

  // A second scan is refused with a toast; the toast is on top where it meets the card. The page's
  // clock stands still meanwhile, so that the toast stays however long the steps take.
  await page.clock.install();
  await page.clock.pauseAt(Date.now());
  await page.getByText("扫描文件夹", { exact: true }).click();
  const toast = page.getByRole("status").filter({ hasText: "已有扫描正在进行，请稍后再试" });
  await toast.waitFor();
  assert.ok(await hitAtCentre(toast, { drawn: true }), "the toast is drawn under the scan card");
  const [toastBox, cardBox] = [await toast.boundingBox(), await scanCard(page).boundingBox()];
  assert.ok(toastBox.y + toastBox.height > cardBox.y, "the toast and the card meet in this layout");
  await page.clock.resume();
  hold.release();
}
