// While a scan runs minimised to its card, the list's pager stays usable and a toast is drawn
// above the card.
import { holdNextScan, scanCard, scanPanel, setUpLibrary, watchToasts } from "./lib/library.mjs";
import { hitAtCentre } from "./lib/visual.mjs";
import { waitInPage } from "./lib/wait.mjs";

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

  // A second scan is refused with a toast; the toast is on top where it meets the card. The toast
  // goes after a few seconds, so the two are looked at in the page in one step while it is shown.
  await page.getByText("扫描文件夹", { exact: true }).click();
  const seen = await (
    await waitInPage(page, "the 已有扫描正在进行 toast", () => {
      const toast = [...document.querySelectorAll('[role="status"]')].find(
        (e) => e.textContent === "已有扫描正在进行，请稍后再试",
      );
      const card = document.querySelector('[data-testid="scan-card"]');
      if (!toast || !card) return null;
      const [t, c] = [toast.getBoundingClientRect(), card.getBoundingClientRect()];
      // Whether the toast is drawn on top at its centre, as if it took the pointer.
      const saved = toast.style.pointerEvents;
      toast.style.pointerEvents = "auto";
      const hit = document.elementFromPoint(t.left + t.width / 2, t.top + t.height / 2);
      toast.style.pointerEvents = saved;
      return { onTop: hit !== null && toast.contains(hit), meet: t.bottom > c.top };
    })
  ).jsonValue();
  assert.ok(seen.onTop, "the toast is drawn under the scan card");
  assert.ok(seen.meet, "the toast and the card meet in this layout");
  hold.release();
}
