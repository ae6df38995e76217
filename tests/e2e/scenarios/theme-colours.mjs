// In each of the three themes the rows are divided by the theme's divider colour, and the text of
// the settings and help dialogs reaches a contrast of at least 4.5:1 against what it is drawn on;
// the settings panels keep the light theme's colours in every theme.
import { reloadLibrary, settingsDialog, setUpLibrary } from "./lib/library.mjs";
import { lowContrast } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg", "tags/tagged.opus"];

const DIVIDERS = { light: "rgb(226, 232, 240)", dark: "rgb(22, 27, 34)", netease: "rgb(232, 224, 224)" };

export default async function (t) {
  const { assert, page } = t;
  const tracks = await setUpLibrary(t);
  let panelColours = null;
  for (const theme of ["light", "dark", "netease"]) {
    await page.evaluate((theme) => localStorage.setItem("qim.theme", theme), theme);
    await reloadLibrary(t, tracks.length);

    // Each row but the last carries the divider below it.
    const borders = await page.getByTestId("track-rows").evaluate((list) =>
      Array.from(list.children)
        .slice(0, -1)
        .map((row) =>
          parseFloat(getComputedStyle(row).borderBottomWidth) > 0 ? getComputedStyle(row).borderBottomColor : "none",
        ),
    );
    assert.ok(borders.length >= 2);
    assert.deepEqual(new Set(borders), new Set([DIVIDERS[theme]]), `${theme} dividers`);

    await page.getByText("设置曲库", { exact: true }).click();
    const settings = settingsDialog(page);
    await settings.getByRole("button", { name: "清空" }).waitFor();
    assert.deepEqual(await settings.evaluate(lowContrast), [], `${theme} settings dialog`);
    // The settings panels keep the light theme's colours in every theme.
    const panels = await settings
      .locator("section")
      .evaluateAll((all) => all.map((s) => `${getComputedStyle(s).backgroundColor} / ${getComputedStyle(s).color}`));
    assert.equal(panels.length, 4);
    panelColours ??= panels;
    assert.deepEqual(panels, panelColours, `${theme} settings panels`);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    await page.getByTitle("使用说明").click();
    const help = page.getByRole("dialog", { name: "帮助文档" });
    await help.getByTestId("help-body").waitFor();
    assert.deepEqual(await help.evaluate(lowContrast), [], `${theme} help dialog`);
    await help.getByRole("button", { name: "Close" }).click();
    await help.waitFor({ state: "detached" });
  }
}
