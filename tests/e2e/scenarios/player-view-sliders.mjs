// The player view's seek bar and its volume pop-over's slider are drawn by the page in the theme's
// colours, in every theme and at 640x480 and 1280x800: the browser's own range controls lie
// invisible over the drawn bars (no trace of their blue fill on screen), the drawn fill follows
// the value, and pointer and keyboard still seek and change the volume through them. A press sets
// the value at the pressed point, within one point of the bar's length, at its ends too; the
// volume pop-over leaves the whole seek bar free to the pointer.
// With VEDIDED_E2E_SHOTS set to a folder, the bars are also saved there as screenshots.
import fs from "node:fs";
import path from "node:path";
import { reloadInTheme, setUpLibrary } from "./lib/library.mjs";
import { openPlayerView, pauseWith, seekAudio, toneWav } from "./lib/player.mjs";
import { countNear, decodePng } from "./lib/pixels.mjs";
import { pressAndRead, recordPlayerSets } from "./lib/ranges.mjs";
import { assertInsideWindow, overlaps } from "./lib/visual.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];
// Alone: its presses are read against the page's pointer timing on a busy machine.
export const serial = true;
export const timeoutMs = 300_000;

const SECONDS = 30;
/** The theme's progress fill and volume colours. */
const SEEK_FILL = { light: [100, 116, 139], dark: [0, 229, 255], netease: [198, 47, 47] };
const VOLUME_FILL = { light: [100, 116, 139], dark: [0, 229, 255], netease: [153, 153, 153] };
/** The fill of the browser's own range control. */
const NATIVE_BLUE = [0, 117, 255];
/** Shares of a bar's length pressed: both ends and the parts the browser's knob got wrong. */
const SEEK_PRESSES = [0.5, 0, 0.08, 0.1, 0.3, 0.7, 0.92, 1];
const VOLUME_PRESSES = [0.08, 0.1, 0.2, 0.3, 0.7, 0.8, 0.9, 0.92, 0, 1];
/** One point of a bar's length. */
const POINT = 0.01;

const audioState = (page) =>
  page.evaluate(() => {
    const el = document.querySelector('[data-testid="player-bar"] audio');
    return { time: el.currentTime, volume: el.volume };
  });

/** The elements under the seek bar's centre line, every 4 pixels, that are not the seek bar. */
function coveringSeekBar(seek) {
  return seek.evaluate((input) => {
    const bar = input.closest("[data-drawn-range]");
    const b = bar.getBoundingClientRect();
    const covering = [];
    for (let x = b.left + 1; x < b.right - 1; x += 4) {
      const hit = document.elementFromPoint(x, b.top + b.height / 2);
      if (!hit || !bar.contains(hit)) covering.push(`${Math.round(x)}: ${hit?.outerHTML.slice(0, 60)}`);
    }
    return covering.length > 3 ? [...covering.slice(0, 3), `and ${covering.length - 3} more points`] : covering;
  });
}

/** What the drawn bar around a range input shows and where the input lies. */
function look(input) {
  return input.evaluate((el) => {
    const bar = el.closest("[data-drawn-range]");
    const fill = bar.querySelector("[data-range-fill]");
    const b = bar.getBoundingClientRect();
    const f = fill.getBoundingClientRect();
    const i = el.getBoundingClientRect();
    return {
      opacity: getComputedStyle(el).opacity,
      fill: getComputedStyle(fill).backgroundColor,
      knob: bar.querySelector("[data-range-knob]") !== null,
      share: b.width > b.height ? f.width / b.width : f.height / b.height,
      bar: { x: b.x, y: b.y, width: b.width, height: b.height },
      input: { x: i.x, y: i.y, width: i.width, height: i.height },
    };
  });
}

/** The pixels of the box around `bar` (with a margin for the knob), saved when asked. */
async function saveWindow(page, name) {
  const folder = process.env.VEDIDED_E2E_SHOTS;
  if (folder) {
    fs.mkdirSync(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`) });
  }
}

async function pixelsAround(page, bar, name) {
  const margin = 8;
  const clip = { x: bar.x - margin, y: bar.y - margin, width: bar.width + 2 * margin, height: bar.height + 2 * margin };
  const png = await page.screenshot({ clip });
  const folder = process.env.VEDIDED_E2E_SHOTS;
  if (folder) {
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, `${name}.png`), png);
  }
  return decodePng(png);
}

function assertDrawn(assert, l, fill, what) {
  assert.equal(l.opacity, "0", `${what}: the browser's range control is visible`);
  assert.equal(l.fill, `rgb(${fill.join(", ")})`, `${what}: fill colour`);
  // The invisible control covers the drawn bar along its length, so that a press anywhere on it works.
  const along = l.bar.width > l.bar.height ? ["x", "width"] : ["y", "height"];
  assert.ok(
    Math.abs(l.input[along[0]] - l.bar[along[0]]) <= 1 && Math.abs(l.input[along[1]] - l.bar[along[1]]) <= 1,
    `${what}: the range control does not cover the bar: ${JSON.stringify(l)}`,
  );
}

export default async function (t) {
  const { assert, page, host } = t;
  fs.writeFileSync(path.join(host.libraryRoot, "tone.wav"), toneWav(SECONDS));
  const [track] = await setUpLibrary(t);
  // What a press set and what covers the seek bar is collected over all themes and sizes and
  // reported together at the end.
  const problems = [];
  const expect = (ok, problem) => ok || problems.push(problem);

  for (const theme of ["light", "dark", "netease"]) {
    await reloadInTheme(t, theme, 1);
    await recordPlayerSets(page);
    const view = await openPlayerView(page, track.id);
    await pauseWith(page, view);
    const seek = view.getByTitle(/^播放进度: /);
    await waitInPage(page, "the seek bar to know the duration", () => {
      const el = document.querySelector('[role="dialog"][aria-label="播放器"] input[type="range"]');
      return el && !el.disabled && Number(el.max) > 1;
    });

    for (const [width, height] of [
      [640, 480],
      [1280, 800],
    ]) {
      const where = `${theme} ${width}x${height}`;
      await page.setViewportSize({ width, height });
      await seekAudio(page, SECONDS * 0.4);

      // The seek bar: drawn at 40 %, in the theme's fill colour, no native blue.
      await assertInsideWindow(assert, page, seek, `${where}: the seek bar`);
      await waitInPage(page, `${where}: the seek bar to show 40 %`, () => {
        const fill = document.querySelector('[data-testid="seek-range"] [data-range-fill]');
        return (
          Math.abs(fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width - 0.4) < 0.02
        );
      });
      const s = await look(seek);
      assertDrawn(assert, s, SEEK_FILL[theme], `${where} seek bar`);
      assert.equal(s.knob, true, `${where}: the seek bar has no knob`);
      const seekPixels = await pixelsAround(page, s.bar, `seek-${theme}-${width}x${height}`);
      assert.ok(countNear(seekPixels, SEEK_FILL[theme]) > 20, `${where}: the seek bar's fill is not on screen`);
      assert.equal(countNear(seekPixels, NATIVE_BLUE, 40), 0, `${where}: the browser's blue shows on the seek bar`);

      // Keyboard: three steps right from the focused control seek forward.
      await seek.focus();
      const before = (await audioState(page)).time;
      for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
      await waitInPage(
        page,
        `${where}: arrow keys to seek forward`,
        (from) => document.querySelector('[data-testid="player-bar"] audio').currentTime >= from + 0.25,
        before,
      );
      // Pointer: a press at three quarters of the drawn bar seeks there.
      await page.mouse.click(s.bar.x + s.bar.width * 0.75, s.bar.y + s.bar.height / 2);
      await waitInPage(
        page,
        `${where}: a press on the bar to seek to 3/4`,
        (to) => Math.abs(document.querySelector('[data-testid="player-bar"] audio').currentTime - to) < 1.5,
        SECONDS * 0.75,
      );

      // Presses along the seek bar seek to the pressed point, within one point, at its ends too.
      for (const share of SEEK_PRESSES) {
        const { pressed, value } = await pressAndRead(page, s.bar, share, "currentTime", `${where} seek bar`);
        const to = value / SECONDS;
        expect(
          Math.abs(to - pressed) <= POINT + 1e-9,
          `${where}: a press at ${pressed.toFixed(3)} of the seek bar seeks to ${to.toFixed(3)}`,
        );
      }
      // The press at the end may end the track, which then starts again: pause it where it is.
      await waitInPage(
        page,
        `${where}: the seek to the end to complete`,
        () => !document.querySelector('[data-testid="player-bar"] audio').seeking,
      );
      const paused = await page.evaluate(() => document.querySelector('[data-testid="player-bar"] audio').paused);
      if (!paused) await pauseWith(page, view);

      // The volume pop-over's slider: drawn at the volume, in the theme's volume colour.
      const volumeButton = view.getByTitle("音量", { exact: true });
      await volumeButton.click();
      const volume = view.getByRole("slider", { name: "音量" });
      await volume.waitFor();
      // The pop-over leaves the seek bar free: apart from its box, and the seek bar is what the
      // pointer meets all along it.
      const popover = await volume.evaluate((el) => {
        const r = el.closest("[data-drawn-range]").parentElement.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      const seekBox = await seek.boundingBox();
      expect(
        !overlaps(popover, seekBox),
        `${where}: the volume pop-over ${JSON.stringify(popover)} covers the seek bar ${JSON.stringify(seekBox)}`,
      );
      const covering = await coveringSeekBar(seek);
      expect(covering.length === 0, `${where}: the seek bar is covered at ${JSON.stringify(covering)}`);
      await assertInsideWindow(assert, page, volume, `${where}: the volume slider`);
      const v = await look(volume);
      assertDrawn(assert, v, VOLUME_FILL[theme], `${where} volume slider`);
      const { volume: level } = await audioState(page);
      assert.ok(Math.abs(v.share - level) < 0.02, `${where}: volume ${level} drawn as ${v.share}`);
      await saveWindow(page, `view-${theme}-${width}x${height}`);
      const volumePixels = await pixelsAround(page, v.bar, `volume-${theme}-${width}x${height}`);
      if (level > 0.2) {
        assert.ok(countNear(volumePixels, VOLUME_FILL[theme]) > 20, `${where}: the volume fill is not on screen`);
      }
      assert.equal(countNear(volumePixels, NATIVE_BLUE, 40), 0, `${where}: the browser's blue shows on the volume`);

      // Keyboard: five steps down lower the volume by 5 %, the drawn fill and the label follow.
      await volume.focus();
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
      await waitInPage(
        page,
        `${where}: arrow keys to lower the volume`,
        (from) => Math.abs(document.querySelector('[data-testid="player-bar"] audio').volume - (from - 0.05)) < 0.011,
        level,
      );
      const lowered = (await audioState(page)).volume;
      await view.getByText(`${Math.round(lowered * 100)}%`, { exact: true }).waitFor();
      const after = await look(volume);
      assert.ok(Math.abs(after.share - lowered) < 0.02, `${where}: volume ${lowered} drawn as ${after.share}`);
      await page.keyboard.press("End");
      await waitInPage(
        page,
        `${where}: End to set full volume`,
        () => document.querySelector('[data-testid="player-bar"] audio').volume === 1,
      );
      // Pointer: a press at a quarter from the bottom sets about 25 %, and the pop-over closes
      // after the release.
      await page.mouse.click(v.bar.x + v.bar.width / 2, v.bar.y + v.bar.height * 0.75);
      await waitInPage(
        page,
        `${where}: a press on the volume bar to set about 25 %`,
        () => Math.abs(document.querySelector('[data-testid="player-bar"] audio').volume - 0.25) < 0.1,
      );
      await volume.waitFor({ state: "detached" });

      // Presses along the volume bar set the volume of the pressed point, within one point, at
      // its ends too; the pop-over closes after each release and is opened again.
      for (const share of VOLUME_PRESSES) {
        await volumeButton.click();
        await volume.waitFor();
        const { pressed, value } = await pressAndRead(
          page,
          (await look(volume)).bar,
          share,
          "volume",
          `${where} volume`,
        );
        await volume.waitFor({ state: "detached" });
        expect(
          Math.abs(value - pressed) <= POINT + 1e-9,
          `${where}: a press at ${pressed.toFixed(3)} of the volume bar sets ${value}`,
        );
      }
    }
    await view.getByTitle("收起播放器").click();
  }
  assert.deepEqual(problems, [], problems.join("\n"));
}
