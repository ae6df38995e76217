// In each of the three themes the rows are divided by the theme's divider colour, and the text of
// the settings and help dialogs reaches a contrast of at least 4.5:1 against what it is drawn on;
// the settings panels keep the light theme's colours in every theme, their radios included, the
// chosen one clearly apart from the other. Check boxes are drawn by the page in the theme's
// border, box, fill and tick colours, ticked clearly apart from unticked, with a focus ring and
// a faded disabled look, and still tick by mouse and keyboard.
import { reloadLibrary, row, settingsDialog, setUpLibrary } from "./lib/library.mjs";
import { contrastRatio, lowContrast } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg", "tags/tagged.opus"];

const DIVIDERS = { light: "rgb(226, 232, 240)", dark: "rgb(22, 27, 34)", netease: "rgb(232, 224, 224)" };
// Each theme's check box colours: border, unticked box, ticked fill, and the tick's stroke.
const BOXES = {
  light: { border: "rgb(203, 213, 225)", box: "rgb(255, 255, 255)", fill: "rgb(100, 116, 139)", tick: "white" },
  dark: { border: "rgb(100, 116, 139)", box: "rgb(17, 22, 31)", fill: "rgb(0, 229, 255)", tick: "#0B0E14" },
  netease: { border: "rgb(208, 200, 200)", box: "rgb(255, 255, 255)", fill: "rgb(198, 47, 47)", tick: "white" },
};

/** How a check box or radio is drawn: its look, colours, the drawing on it and its focus ring. */
function controlLook(el) {
  const s = getComputedStyle(el);
  const image = decodeURIComponent(s.backgroundImage);
  return {
    checked: el.checked,
    indeterminate: el.indeterminate,
    look: s.appearance,
    border: s.borderTopColor,
    background: s.backgroundColor,
    scheme: s.colorScheme,
    mark: /stroke='([^']*)'/.exec(image)?.[1] ?? null,
    dash: image.includes("M6 12h12"),
    ring: el.matches(":focus-visible") ? `${s.outlineStyle} ${s.outlineWidth}` : null,
  };
}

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
    // The close-action radios: drawn by the page in the light panel's colours, the same in every
    // theme; the chosen one filled, the other a white disc with the light border.
    const radios = await Promise.all((await settings.getByRole("radio").all()).map((r) => r.evaluate(controlLook)));
    const radio = { look: "none", scheme: "light", indeterminate: false, mark: null, dash: false, ring: null };
    assert.deepEqual(
      radios,
      [
        { ...radio, checked: true, border: BOXES.light.fill, background: BOXES.light.fill },
        { ...radio, checked: false, border: BOXES.light.border, background: BOXES.light.box },
      ],
      `${theme} settings radios`,
    );
    assert.ok(contrastRatio(radios[0].background, radios[1].background) >= 3, `${theme}: radios alike`);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    await checkBoxes(t, theme, tracks);

    await page.getByTitle("使用说明").click();
    const help = page.getByRole("dialog", { name: "帮助文档" });
    await help.getByTestId("help-body").waitFor();
    assert.deepEqual(await help.evaluate(lowContrast), [], `${theme} help dialog`);
    await help.getByRole("button", { name: "Close" }).click();
    await help.waitFor({ state: "detached" });
  }
}

/** The track list's check boxes in `theme`: unticked, ticked by mouse and by keyboard, half-set. */
async function checkBoxes(t, theme, tracks) {
  const { assert, page } = t;
  const c = BOXES[theme];
  const look = (locator) => locator.evaluate(controlLook);
  const box = { look: "none", indeterminate: false, dash: false, ring: null };
  const first = row(page, tracks[0].id).getByRole("checkbox", { name: "选择" });
  const second = row(page, tracks[1].id).getByRole("checkbox", { name: "选择" });
  const all = page.getByRole("checkbox", { name: "Select all" });
  const scheme = theme === "dark" ? "dark" : "light";

  const unticked = { ...box, checked: false, border: c.border, background: c.box, mark: null, scheme };
  assert.deepEqual(await look(first), unticked, `${theme}: an unticked box`);
  await first.click();
  const ticked = { ...box, checked: true, border: c.fill, background: c.fill, mark: c.tick, scheme };
  assert.deepEqual(await look(first), ticked, `${theme}: a ticked box`);
  assert.ok(contrastRatio(c.fill, c.box) >= 3, `${theme}: ticked and unticked alike`);
  // One row of several ticked: "Select all" is half-set, drawn with a dash.
  assert.deepEqual(
    await look(all),
    { ...ticked, checked: false, indeterminate: true, dash: true },
    `${theme}: the half-set box`,
  );

  // Space ticks a box that has the keyboard focus, which shows the focus ring.
  await second.focus();
  await page.keyboard.press("Space");
  assert.deepEqual(await look(second), { ...ticked, ring: "solid 2px" }, `${theme}: a box ticked by keyboard`);
  await page.keyboard.press("Space");
  await first.click();
  assert.deepEqual(await look(first), unticked, `${theme}: the box unticked again`);

  // A disabled box is faded and takes no pointer.
  const disabled = await page.evaluate(() => {
    const el = document.createElement("input");
    el.type = "checkbox";
    el.disabled = true;
    document.body.append(el);
    const s = getComputedStyle(el);
    const seen = { opacity: s.opacity, cursor: s.cursor, look: s.appearance };
    el.remove();
    return seen;
  });
  assert.deepEqual(disabled, { opacity: "0.4", cursor: "not-allowed", look: "none" }, `${theme}: a disabled box`);
}
