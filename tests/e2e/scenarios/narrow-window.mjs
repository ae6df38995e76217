// In a 640 x 480 window the toolbar wraps instead of being cut off, the pager's and the sort's
// labels stay on one line, and the help dialog fits the window so its close button can be used.
// At 640 x 480, 800 x 600 and 1280 x 800 the finished scan panel shows its button without
// scrolling, and the minimised scan card leaves the pager usable, as does a toast shown over it.
import { copiesOf, holdNextScan, placeFiles, scanCard, scanPanel, setUpLibrary } from "./lib/library.mjs";
import { assertInsideWindow, hitAtCentre, overlaps } from "./lib/visual.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg"];

/** True when the element's text is laid out on one line and nothing of it is clipped. */
function oneLine(locator) {
  return locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top)));
    return lines.size === 1 && el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1;
  });
}

export default async function (t) {
  const { assert, page } = t;
  await page.setViewportSize({ width: 640, height: 480 });
  // Enough tracks for several pages, so the pager shows page numbers and wraps in narrow windows.
  placeFiles(t, copiesOf("tags/tagged.mp3", "more", 60));
  await setUpLibrary(t);

  const pager = page.getByRole("navigation", { name: "分页" });
  for (const name of ["上一页", "下一页"]) {
    assert.ok(await oneLine(pager.getByRole("button", { name })), `${name} breaks inside the word`);
  }
  assert.ok(await oneLine(page.locator("span", { hasText: /^排序$/ })), "排序 breaks inside the word");

  // Every toolbar control is inside the window.
  const list = page.getByRole("region", { name: "音乐列表" });
  for (const title of ["定位当前播放的歌曲", "升序", "元信息筛选", "搜索"]) {
    const box = await list.getByTitle(title, { exact: true }).boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 640, `${title} is cut off: ${JSON.stringify(box)}`);
  }

  // A toast drawn over the pager lets the pointer through: where it lies over 下一页 the pointer
  // reaches the button, and 下一页 still turns the page. The toast goes after two seconds, so
  // what it covers is looked at in the page in one step while it is shown.
  await page.getByTitle("播放队列", { exact: true }).click();
  const seen = await (
    await waitInPage(page, "the 播放队列为空 toast", () => {
      const toast = [...document.querySelectorAll('[role="status"]')].find((e) => e.textContent === "播放队列为空");
      const pager = document.querySelector('nav[aria-label="分页"]');
      const next = [...(pager?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === "下一页");
      if (!toast || !next) return null;
      const [a, b] = [toast.getBoundingClientRect(), next.getBoundingClientRect()];
      const [left, top] = [Math.max(a.left, b.left), Math.max(a.top, b.top)];
      const [right, bottom] = [Math.min(a.right, b.right), Math.min(a.bottom, b.bottom)];
      if (right <= left || bottom <= top) return { overlaps: false };
      const [x, y] = [(left + right) / 2, (top + bottom) / 2];
      return {
        overlaps: true,
        reachesNext: next.contains(document.elementFromPoint(x, y)),
        x: x - b.left,
        y: y - b.top,
      };
    })
  ).jsonValue();
  assert.ok(seen.overlaps, "the toast no longer lies over 下一页");
  assert.ok(seen.reachesNext, "the toast catches the pointer over 下一页");
  await pager.getByRole("button", { name: "下一页" }).click({ position: { x: seen.x, y: seen.y } });
  await pager.getByRole("button", { name: "上一页" }).and(page.locator(":enabled")).waitFor();
  await page.getByRole("status").filter({ hasText: "播放队列为空" }).waitFor({ state: "detached" });

  // The help dialog in a short window: its close button is on screen and closes it.
  await page.setViewportSize({ width: 640, height: 420 });
  await page.getByTitle("使用说明").click();
  const help = page.getByRole("dialog", { name: "帮助文档" });
  await help.waitFor();
  const close = help.getByRole("button", { name: "Close" });
  const box = await close.boundingBox();
  assert.ok(box && box.y >= 0 && box.y + box.height <= 420, `close button off screen: ${JSON.stringify(box)}`);
  await close.click();
  await help.waitFor({ state: "detached" });

  for (const [width, height] of [
    [640, 480],
    [800, 600],
    [1280, 800],
  ]) {
    const size = `${width}x${height}`;
    await page.setViewportSize({ width, height });
    const hold = await holdNextScan(page);
    await page.getByText("扫描文件夹", { exact: true }).click();
    await hold.request;
    const panel = scanPanel(page);
    await panel.getByRole("button", { name: "最小化到后台" }).click();
    await scanCard(page).waitFor();
    const card = await scanCard(page).boundingBox();
    assert.ok(!overlaps(card, await pager.boundingBox()), `${size}: the scan card covers the pager`);
    const controls = pager.locator("button, select");
    assert.ok((await controls.count()) >= 5);
    for (const control of await controls.all()) {
      await assertInsideWindow(assert, page, control, `${size}: ${await control.textContent()}`);
    }
    hold.release();
    const done = panel.getByRole("button", { name: "确定", exact: true });
    await done.waitFor();
    await assertInsideWindow(assert, page, done, `${size}: the finished scan panel's 确定`);
    assert.ok(await hitAtCentre(done), `${size}: the finished scan panel's 确定 is covered`);
    await done.click();
    await panel.waitFor({ state: "detached" });
  }
}
