// The page's selects in every theme: no native select is left (the web views draw their popup
// lists in the system's colours), each select's text reads at 4.5:1 or more, and its open list is
// the page's own, in the theme's card, text and highlight colours, inside the window, the chosen
// option marked and scrolled into view; the keyboard works it as a select: arrows and Enter
// choose, Escape and Tab close without a change, and a press outside closes it.
import { reloadInTheme, setUpLibrary } from "./lib/library.mjs";
import { chooseOption, openList, selectNamed, shownChoice } from "./lib/select.mjs";
import { assertInsideWindow, lowContrast } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3"];

const CARD = { light: "rgb(255, 255, 255)", dark: "rgb(21, 26, 36)", netease: "rgb(255, 255, 255)" };
const TEXT = { light: "rgb(51, 65, 85)", dark: "rgb(255, 255, 255)", netease: "rgb(51, 51, 51)" };
const HIGHLIGHT = { light: "rgb(226, 232, 240)", dark: "rgb(30, 41, 59)", netease: "rgb(232, 224, 224)" };

/** The open list's colours, its colour scheme and its highlighted option. */
function listLook(list) {
  const active = document.getElementById(list.getAttribute("aria-activedescendant"));
  return {
    background: getComputedStyle(list).backgroundColor,
    text: getComputedStyle(list).color,
    scheme: getComputedStyle(list).colorScheme,
    highlighted: active?.textContent,
    highlight: active && getComputedStyle(active).backgroundColor,
    focused: document.activeElement === list,
  };
}

export default async function (t) {
  const { assert, page } = t;
  const tracks = await setUpLibrary(t);
  for (const theme of ["light", "dark", "netease"]) {
    await reloadInTheme(t, theme, tracks.length);
    await page.getByTitle("元信息筛选", { exact: true }).click();
    assert.equal(await page.locator("select").count(), 0, `${theme}: a native select is left`);
    const selects = page.locator('[aria-haspopup="listbox"]:visible');
    // The search type, the sort, the page size and the metadata filter's four fields.
    assert.ok((await selects.count()) >= 7, `${theme}: ${await selects.count()} selects`);
    for (const select of await selects.all()) {
      const name = await select.getAttribute("aria-label");
      assert.deepEqual(await select.evaluate(lowContrast), [], `${theme}: ${name}`);
    }
    await page.keyboard.press("Escape");

    // The sort list, opened by a click.
    const sort = selectNamed(page, "排序");
    assert.equal(await shownChoice(sort), "歌曲名称");
    await sort.click();
    const list = openList(page);
    await list.waitFor();
    assert.equal(await sort.getAttribute("aria-expanded"), "true");
    assert.deepEqual(
      await list.evaluate(listLook),
      {
        background: CARD[theme],
        text: TEXT[theme],
        scheme: theme === "dark" ? "dark" : "light",
        highlighted: "歌曲名称",
        highlight: HIGHLIGHT[theme],
        focused: true,
      },
      `${theme}: the open sort list`,
    );
    assert.equal(await list.getByRole("option", { selected: true }).innerText(), "歌曲名称");
    assert.deepEqual(await list.evaluate(lowContrast), [], `${theme}: the open sort list`);
    await assertInsideWindow(assert, page, list, `${theme}: the open sort list`);

    // Escape closes it without a change and gives the focus back to the select.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    assert.equal(await shownChoice(sort), "歌曲名称");
    assert.ok(await sort.evaluate((el) => document.activeElement === el), `${theme}: focus after Escape`);

    // The keyboard opens it at the chosen option and chooses with the arrows and Enter.
    await page.keyboard.press("ArrowDown");
    await list.waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal((await list.evaluate(listLook)).highlighted, "专辑");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "detached" });
    assert.equal(await shownChoice(sort), "专辑");

    // Tab closes it without a change and moves on to the order button.
    await page.keyboard.press("End");
    await list.waitFor();
    await page.keyboard.press("Tab");
    await list.waitFor({ state: "detached" });
    assert.equal(await shownChoice(sort), "专辑");
    assert.match(await page.evaluate(() => document.activeElement?.getAttribute("title") ?? ""), /^(升序|降序)$/);

    // A press outside closes it without a change.
    await sort.click();
    await list.waitFor();
    await page.getByRole("heading", { name: "音乐列表" }).click();
    await list.waitFor({ state: "detached" });
    assert.equal(await shownChoice(sort), "专辑");

    // The page size at the foot of the window opens upwards, inside the window.
    const pageSize = selectNamed(page, "每页条数");
    await pageSize.click();
    await list.waitFor();
    const box = await assertInsideWindow(assert, page, list, `${theme}: the page-size list`);
    assert.ok(box.y + box.height <= (await pageSize.boundingBox()).y, `${theme}: the page-size list is not above it`);
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
  }

  // In a low window the sort list scrolls, and opens scrolled to the chosen option.
  await page.setViewportSize({ width: 640, height: 260 });
  const sort = selectNamed(page, "排序");
  await chooseOption(sort, "播放次数");
  await sort.click();
  const list = openList(page);
  await list.waitFor();
  await assertInsideWindow(assert, page, list, "the sort list in a low window");
  const view = await list.evaluate((el) => {
    const chosen = el.querySelector('[aria-selected="true"]').getBoundingClientRect();
    const box = el.getBoundingClientRect();
    return { scrolls: el.scrollHeight > el.clientHeight, shown: chosen.top >= box.top && chosen.bottom <= box.bottom };
  });
  assert.deepEqual(view, { scrolls: true, shown: true }, "the sort list in a low window");
  await page.keyboard.press("Escape");
}
