// The player view's lyric keeps the active line in the middle of its area when the window grows,
// and follows a new line at once: the browser's own scroll adjustment on a resize is not taken for
// the user's. A wheel scroll by the user pauses the following; when the pause ends the view
// returns to the active line. The player stays paused and is sought to each line.
import fs from "node:fs";
import path from "node:path";
import { setUpLibrary } from "./lib/library.mjs";
import { openPlayerView, toneWav } from "./lib/player.mjs";

export const library = [];

const LINES = 40;
const SECONDS_PER_LINE = 2;

/** Moves the paused player into line `n`. */
function seekToLine(page, n) {
  return page.evaluate(
    (s) => {
      document.querySelector('[data-testid="player-bar"] audio').currentTime = s;
    },
    n * SECONDS_PER_LINE + 0.5,
  );
}

/** Waits until line `n` is the active line and sits in the middle of the lyric area. */
function waitForCentred(page, n, what) {
  return page
    .waitForFunction((n) => {
      const area = document.querySelector('[data-testid="lyric-lines"]');
      const line = area?.querySelector('[data-active="true"]');
      if (!line || line.textContent !== `line ${n}`) return false;
      const a = area.getBoundingClientRect();
      const r = line.getBoundingClientRect();
      return Math.abs(r.top + r.height / 2 - (a.top + a.height / 2)) <= 2;
    }, n)
    .catch(async (e) => {
      const where = await page.evaluate(() => {
        const area = document.querySelector('[data-testid="lyric-lines"]');
        const line = area?.querySelector('[data-active="true"]');
        if (!line) return "no active line";
        const a = area.getBoundingClientRect();
        const r = line.getBoundingClientRect();
        return `${line.textContent} ${Math.round(r.top + r.height / 2 - (a.top + a.height / 2))} px off the middle`;
      });
      throw new Error(`${what}: line ${n} is not centred (${where}): ${e.message}`);
    });
}

export default async function (t) {
  const { assert, page, host } = t;
  fs.writeFileSync(path.join(host.libraryRoot, "long.wav"), toneWav(LINES * SECONDS_PER_LINE + 5));
  const lrc = Array.from({ length: LINES }, (_, i) => {
    const s = i * SECONDS_PER_LINE;
    return `[${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}.00]line ${i}`;
  });
  fs.writeFileSync(path.join(host.libraryRoot, "long.lrc"), lrc.join("\n") + "\n");
  await page.setViewportSize({ width: 800, height: 600 });
  const [track] = await setUpLibrary(t);
  const view = await openPlayerView(page, track.id);
  const lines = view.getByTestId("lyric-lines");
  await lines.locator('[data-active="true"]').first().waitFor();
  await view.getByTitle("暂停", { exact: true }).click();
  await view.getByTitle("播放", { exact: true }).waitFor();

  // Counts every start of a user-scroll pause from here on.
  await page.evaluate(() => {
    window.__lyricPauses = 0;
    new MutationObserver((changes) => {
      for (const c of changes) if (c.target.getAttribute("data-paused") === "true") window.__lyricPauses++;
    }).observe(document.body, { attributes: true, subtree: true, attributeFilter: ["data-paused"] });
  });
  const pauses = () => page.evaluate(() => window.__lyricPauses);

  await seekToLine(page, 12);
  await waitForCentred(page, 12, "at 800x600");
  let line = 12;
  for (const [width, height] of [
    [1280, 900],
    [1440, 1000],
  ]) {
    await page.setViewportSize({ width, height });
    await waitForCentred(page, line, `after growing to ${width}x${height}`);
    line += 5;
    await seekToLine(page, line);
    await waitForCentred(page, line, `a new line at ${width}x${height}`);
  }
  assert.equal(await pauses(), 0, "a resize paused the following as if the user had scrolled");

  // The wheel over the lyric pauses the following; a line sought meanwhile is centred once the
  // pause is over.
  const box = await lines.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 400);
  await lines.and(page.locator('[data-paused="true"]')).waitFor();
  await seekToLine(page, 30);
  await lines.and(page.locator(":not([data-paused])")).waitFor();
  await waitForCentred(page, 30, "after the user's scroll");
  assert.equal(await pauses(), 1);
}
