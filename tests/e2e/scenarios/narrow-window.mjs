// In a 640 x 480 window the toolbar wraps instead of being cut off, the pager's and the sort's
// labels stay on one line, and the help dialog fits the window so its close button can be used.
// At 640 x 480, 800 x 600 and 1280 x 800 the finished scan panel shows its button without
// scrolling, and the minimised scan card leaves the pager usable, as does a toast shown over it.
import { copiesOf, holdNextScan, placeFiles, scanCard, scanPanel, setUpLibrary } from "./lib/library.mjs";
import { assertInsideWindow, hitAtCentre, overlaps } from "./lib/visual.mjs";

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

  // A toast drawn over the pager lets the pointer through: 下一页 still turns the page. The page's
  // clock stands still meanwhile, so that the toast stays however long the steps take.
  await page.clock.install();
  await page.clock.pauseAt(Date.now());
  await page.getByTitle("播放队列", { exact: true }).click();
  const toast = page.getByRole("status").filter({ hasText: "播放队列为空" });
  await toast.waitFor();
  const next = pager.getByRole("button", { name: "下一页" });
  const [over, under] = [await toast.boundingBox(), await next.boundingBox()];
  assert.ok(overlaps(over, under), "the toast no longer lies over 下一页");
  // A point of 下一页 under the toast: the middle of the area they share.
  const left = Math.max(over.x, under.x);
  const top = Math.max(over.y, under.y);
  const right = Math.min(over.x + over.width, under.x + under.width);
  const bottom = Math.min(over.y + over.height, under.y + under.height);
  const position = { x: (left + right) / 2 - under.x, y: (top + bottom) / 2 - under.y };
  await next.click({ position });
  await pager.getByRole("button", { name: "上一页" }).and(page.locator(":enabled")).waitFor();
  assert.equal(await toast.count(), 1, "the toast was gone before 下一页 was tried");
  await page.clock.resume();
  await toast.waitFor({ state: "detached" });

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
