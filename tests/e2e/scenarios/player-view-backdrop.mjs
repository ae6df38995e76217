// The player view is opaque from edge to edge, over a track with a bright cover and over one
// without, in every theme and at 640x480 and 1280x800: its four edges look the same whatever the
// main window behind it shows (as the theme draws it, then painted one vivid colour that the view
// never draws), and no pixel of that colour shows through them. The seek bar's played part stands
// out from its unplayed part by at least 3:1 (WCAG contrast of the drawn colours) in every case.
// With VEDIDED_E2E_SHOTS set to a folder, the window is also saved there as screenshots.
import fs from "node:fs";
import path from "node:path";
import { placeFiles, reloadInTheme, setUpLibrary } from "./lib/library.mjs";
import { openPlayerView, pauseWith, seekAudio, toneWav } from "./lib/player.mjs";
import { decodePng, solidPng } from "./lib/pixels.mjs";
import { contrastRatio } from "./lib/visual.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];
export const timeoutMs = 300_000;

/** A bright yellow cover. */
const COVER = [255, 236, 64];
/** What the main window behind the view is painted with: magenta, a colour the view never draws. */
const BEHIND = [255, 0, 255];
/** The band along each edge of the window that is sampled, in pixels. */
const EDGE = 4;

const VIEW = '[role="dialog"][aria-label="播放器"]';

/**
 * Paints everything of the page behind the player view in `rgb`: the view's ancestors get it as
 * their background and everything beside the view is hidden. `null` undoes it.
 */
function paintBehind(page, rgb) {
  return page.evaluate(
    ([selector, rgb]) => {
      const saved = (window.__paintedBehind ??= []);
      if (rgb === null) {
        for (const [el, style] of saved.splice(0)) el.setAttribute("style", style);
        return;
      }
      const keep = (el) => saved.push([el, el.getAttribute("style") ?? ""]);
      for (let el = document.querySelector(selector); el.parentElement; el = el.parentElement) {
        const parent = el.parentElement;
        for (const other of parent.children) {
          if (other === el) continue;
          keep(other);
          other.style.visibility = "hidden";
        }
        keep(parent);
        parent.style.background = `rgb(${rgb.join(", ")})`;
      }
    },
    [VIEW, rgb],
  );
}

/** The pixels of the window's four edge bands: [edge, x, y]. */
function edgePoints(width, height) {
  const points = [];
  for (let d = 0; d < EDGE; d++) {
    for (let x = 0; x < width; x++) points.push(["top", x, d], ["bottom", x, height - 1 - d]);
    for (let y = EDGE; y < height - EDGE; y++) points.push(["left", d, y], ["right", width - 1 - d, y]);
  }
  return points;
}

/** The most frequent colour of row `y` between `x0` and `x1`, as "rgb(r, g, b)". */
function commonColour(image, x0, x1, y) {
  const counts = new Map();
  for (let x = Math.ceil(x0); x <= Math.floor(x1); x++) {
    const key = `rgb(${image.at(x, y).join(", ")})`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1])[0][0];
}

function save(name, png) {
  const folder = process.env.VEDIDED_E2E_SHOTS;
  if (!folder) return;
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `${name}.png`), png);
}

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, [["tags/tagged.mp3", "bright.mp3"]]);
  fs.writeFileSync(path.join(host.libraryRoot, "plain.wav"), toneWav(10));
  const tracks = await setUpLibrary(t);
  const covered = tracks.find((x) => x.name === "bright.mp3");
  const plain = tracks.find((x) => x.name === "plain.wav");
  const applied = await t.invoke("apply_cover_art", {
    absPath: covered.absPath,
    imageData: [...solidPng(64, 64, COVER)],
  });
  assert.equal(applied.ok, true, `the cover was not written: ${applied.error}`);
  // What shows through and the contrasts are collected over all themes, tracks and sizes and
  // reported together at the end.
  const problems = [];
  const expect = (ok, problem) => ok || problems.push(problem);

  for (const theme of ["light", "dark", "netease"]) {
    await reloadInTheme(t, theme, tracks.length);
    // One track repeated: the one-second track does not move on to the other before it is paused.
    const bar = page.getByTestId("player-bar");
    await bar.getByTitle("列表循环", { exact: true }).click();
    await bar.getByTitle("随机播放", { exact: true }).click();
    await bar.getByTitle("单曲循环", { exact: true }).waitFor();
    for (const [track, kind] of [
      [covered, "cover"],
      [plain, "no cover"],
    ]) {
      const view = await openPlayerView(page, track.id);
      await pauseWith(page, view);
      await waitInPage(
        page,
        `${theme} ${kind}: the view's background to be drawn`,
        ([selector, withCover]) => {
          const img = document.querySelector(`${selector} > div img`);
          const seek = document.querySelector(`${selector} input[type="range"]`);
          const drawn = withCover ? img !== null && img.complete && img.naturalWidth > 0 : img === null;
          return drawn && seek !== null && !seek.disabled;
        },
        [VIEW, track === covered],
      );
      const duration = await page.evaluate(() => document.querySelector('[data-testid="player-bar"] audio').duration);

      for (const [width, height] of [
        [640, 480],
        [1280, 800],
      ]) {
        const where = `${theme} ${kind} ${width}x${height}`;
        await page.setViewportSize({ width, height });
        await seekAudio(page, duration * 0.4);
        await waitInPage(page, `${where}: the seek bar to show 40 %`, () => {
          const fill = document.querySelector('[data-testid="seek-range"] [data-range-fill]');
          const share = fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width;
          return Math.abs(share - 0.4) < 0.02;
        });

        // The edges over the main window as the theme draws it, and over one vivid colour.
        const asDrawnPng = await page.screenshot();
        await paintBehind(page, BEHIND);
        const paintedPng = await page.screenshot();
        await paintBehind(page, null);
        const name = `${theme}-${kind.replace(" ", "-")}-${width}x${height}`;
        save(`backdrop-${name}`, asDrawnPng);
        save(`backdrop-${name}-behind`, paintedPng);
        const asDrawn = decodePng(asDrawnPng);
        const painted = decodePng(paintedPng);
        const through = { top: 0, bottom: 0, left: 0, right: 0 };
        let first = null;
        for (const [edge, x, y] of edgePoints(width, height)) {
          const a = asDrawn.at(x, y);
          const b = painted.at(x, y);
          const differs = a.some((v, i) => Math.abs(v - b[i]) > 2);
          const vivid = b.every((v, i) => Math.abs(v - BEHIND[i]) <= 40);
          if (differs || vivid) {
            through[edge]++;
            first ??= { edge, x, y, asDrawn: a, painted: b };
          }
        }
        expect(
          first === null,
          `${where}: the window behind shows through the view's edges: ${JSON.stringify(through)} pixels, first ${JSON.stringify(first)}`,
        );

        // The seek bar's played part (left of the knob) against the unplayed part (right of it).
        const bar = await view.getByTestId("seek-range").boundingBox();
        const y = Math.floor(bar.y + bar.height / 2);
        const knob = bar.x + bar.width * 0.4;
        const played = commonColour(asDrawn, bar.x + 4, knob - 10, y);
        const rest = commonColour(asDrawn, knob + 10, bar.x + bar.width - 4, y);
        const ratio = contrastRatio(played, rest);
        expect(ratio >= 3, `${where}: the played part ${played} against the rest ${rest} is ${ratio.toFixed(2)}:1`);
      }
      await page.setViewportSize({ width: 1280, height: 800 });
      await view.getByTitle("收起播放器").click();
      await view.waitFor({ state: "detached" });
    }
  }
  assert.deepEqual(problems, [], problems.join("\n"));
}
