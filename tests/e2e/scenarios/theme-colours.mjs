// In each of the three themes the rows are divided by the theme's divider colour, and the text of
// the settings and help dialogs reaches a contrast of at least 4.5:1 against what it is drawn on.
import { reloadLibrary, settingsDialog, setUpLibrary } from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg", "tags/tagged.opus"];

const DIVIDERS = { light: "rgb(226, 232, 240)", dark: "rgb(22, 27, 34)", netease: "rgb(232, 224, 224)" };

/** Texts under `root` whose contrast is below 4.5:1: [text, ratio, colour, background]. */
function lowContrast(root) {
  // Any CSS colour (Tailwind's are oklch) to [r, g, b, a] through a one-pixel canvas.
  const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
  const parse = (c) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "rgba(0, 0, 0, 0)";
    ctx.fillStyle = c;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const luminance = ([r, g, b]) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const backgroundOf = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const bg = parse(getComputedStyle(e).backgroundColor);
      if (bg[3] > 0) {
        layers.push(bg);
        if (bg[3] === 1) break;
      }
    }
    let colour = [255, 255, 255, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const faded = (el) => {
    for (let e = el; e; e = e.parentElement) {
      if (Number(getComputedStyle(e).opacity) < 1 || e.matches(":disabled")) return true;
    }
    return false;
  };
  const bad = [];
  for (const el of root.querySelectorAll("*")) {
    const own = Array.from(el.childNodes)
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent.trim())
      .join("");
    if (!own || el.getClientRects().length === 0 || faded(el)) continue;
    const bg = backgroundOf(el);
    const fg = over(parse(getComputedStyle(el).color), bg);
    const [l1, l2] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    if (ratio < 4.5) bad.push([own.slice(0, 30), Math.round(ratio * 100) / 100, fg.join(","), bg.join(",")]);
  }
  return bad;
}

export default async function (t) {
  const { assert, page } = t;
  const tracks = await setUpLibrary(t);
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
