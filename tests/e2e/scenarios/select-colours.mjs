// The library view's selects in every theme: the page draws them itself (a select left to the
// browser's own look is a light block in the WebKitGTK window's dark theme), and their text and
// the options of their open lists read at 4.5:1 or more.
import { reloadInTheme, setUpLibrary } from "./lib/library.mjs";
import { lowContrast } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3"];

export default async function (t) {
  const { assert, page } = t;
  const tracks = await setUpLibrary(t);
  for (const theme of ["light", "dark", "netease"]) {
    await reloadInTheme(t, theme, tracks.length);
    await page.getByTitle("元信息筛选", { exact: true }).click();
    const selects = page.locator("select:visible");
    // The search type, the sort, the page size and the metadata filter's four fields.
    assert.ok((await selects.count()) >= 7, `${theme}: ${await selects.count()} selects`);
    for (const select of await selects.all()) {
      const name = (await select.getAttribute("aria-label")) ?? (await select.getAttribute("title")) ?? "select";
      const look = await select.evaluate((el) => getComputedStyle(el).appearance);
      assert.equal(look, "none", `${theme}: ${name} is drawn with the browser's own look`);
      assert.deepEqual(await select.evaluate(lowContrast), [], `${theme}: ${name}`);
    }
    await page.keyboard.press("Escape");
  }
}
