// Every bar of the player lands a press where it is pressed: the main window's player bar (the
// progress strip and the volume slider) and the player view (the seek bar and the volume
// pop-over's slider) set, for presses at 0, 5, 25, 50, 75, 95 and 100 % of the drawn bar, the
// value of the point pressed within one point, at 640x480 and 1280x800. The volume pop-over
// stays open under a press that comes before the close after the last release was due (press,
// let go, press again 150 ms later and drag), the drag sets the volume, and the pop-over closes
// after that press is let go.
import fs from "node:fs";
import path from "node:path";
import { setUpLibrary } from "./lib/library.mjs";
import { openPlayerView, pauseWith, toneWav } from "./lib/player.mjs";
import { pointAt, pressAndRead, recordPlayerSets } from "./lib/ranges.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];
// Alone: the second press is timed against the pop-over's own close timer.
export const serial = true;
export const timeoutMs = 300_000;

const SECONDS = 30;
const SHARES = [0, 0.05, 0.25, 0.5, 0.75, 0.95, 1];
/** One point of a bar's length. */
const POINT = 0.01;
/** The pop-over's close after a release, and how soon the press-again case presses again. */
const CLOSE_MS = 300;
const AGAIN_MS = 150;
/** Tries of the press-again case, for a machine too loaded to press again before the close. */
const AGAIN_TRIES = 10;

const box = async (locator) => locator.boundingBox();

/** Presses `bar` at every share and reports each value off by more than a point. */
async function pressAlong(page, bar, key, scale, where, problems) {
  for (const share of SHARES) {
    const { pressed, value } = await pressAndRead(page, await box(bar), share, key, where);
    if (Math.abs(value / scale - pressed) > POINT + 1e-9) {
      problems.push(`${where}: a press at ${pressed.toFixed(3)} set ${(value / scale).toFixed(3)}`);
    }
  }
}

/** Opens the player view's volume pop-over and gives its drawn slider. */
async function openVolume(view) {
  await view.getByTitle("音量", { exact: true }).click();
  const slider = view.getByTestId("volume-range");
  await slider.waitFor();
  return slider;
}

/**
 * In the page: the time of the next release of the pointer and of the press after it, and a mark
 * once the pop-over's close after that release was due. The mark's timer is started after the
 * page's own close timer (a window listener runs after the page's handlers), so it fires after it.
 */
const watchRelease = (page, closeMs) =>
  page.evaluate((closeMs) => {
    const seen = (window.__again = { up: null, down: null, due: false });
    window.addEventListener(
      "pointerup",
      () => {
        seen.up = performance.now();
        setTimeout(() => (seen.due = true), closeMs);
        window.addEventListener("pointerdown", () => (seen.down = performance.now()), { once: true });
      },
      { once: true },
    );
  }, closeMs);

/**
 * Press, let go, press again `AGAIN_MS` later and drag: gives what happened, or null when the
 * second press came too late for the case (the pop-over then closed as it should).
 */
async function pressAgainAndDrag(page, view) {
  const slider = await openVolume(view);
  const bar = await box(slider);
  const first = pointAt(bar, 0.3);
  const to = pointAt(bar, 0.7);
  await watchRelease(page, CLOSE_MS);
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.up();
  // The case's own timing: the second press comes that long after the release.
  await waitInPage(page, "the moment to press again", (ms) => performance.now() - window.__again.up >= ms, AGAIN_MS);
  await page.mouse.down();
  const gap = await page.evaluate(() => window.__again.down - window.__again.up);
  if (!(gap < CLOSE_MS)) {
    await page.mouse.up();
    await slider.waitFor({ state: "detached" });
    return null;
  }
  // Once the close after the first release was due, and two frames later, the pop-over is there.
  await waitInPage(page, "the close after the first release to be due", () => window.__again.due);
  const openWhenDue = await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => resolve(document.querySelector('[data-testid="volume-range"]') !== null)),
        ),
      ),
  );
  // The drag goes on with the button held, to the volume of the point it ends at.
  const press = await page.evaluate(() => ++window.__press);
  await page.mouse.move(to.x, to.y, { steps: 4 });
  const dragged =
    openWhenDue &&
    (await waitInPage(
      page,
      `the drag to set the volume to ${to.share.toFixed(3)}`,
      ({ press, wanted, point }) =>
        window.__sets.some((s) => s.press === press && s.key === "volume" && Math.abs(s.value - wanted) <= point),
      { press, wanted: to.share, point: POINT + 1e-9 },
      {
        detail: () => page.evaluate((press) => JSON.stringify(window.__sets.filter((s) => s.press === press)), press),
      },
    ).then(() => true));
  const openAfterDrag = await slider.isVisible();
  await page.mouse.up();
  await slider.waitFor({ state: "detached" });
  return { gap, openWhenDue, dragged, openAfterDrag };
}

export default async function (t) {
  const { assert, page, host } = t;
  fs.writeFileSync(path.join(host.libraryRoot, "tone.wav"), toneWav(SECONDS));
  const [track] = await setUpLibrary(t);
  await recordPlayerSets(page);
  const view = await openPlayerView(page, track.id);
  await pauseWith(page, view);
  await view.getByTitle("收起播放器").click();
  const playerBar = page.getByTestId("player-bar");
  await waitInPage(page, "the progress strip to know the duration", () => {
    const el = document.querySelector('[data-testid="bar-seek-range"] input');
    return el && !el.disabled && Number(el.max) > 1;
  });
  // What every press set is collected over both sizes and reported together at the end.
  const problems = [];

  for (const [width, height] of [
    [640, 480],
    [1280, 800],
  ]) {
    const size = `${width}x${height}`;
    await page.setViewportSize({ width, height });
    await pressAlong(
      page,
      playerBar.getByTestId("bar-seek-range"),
      "currentTime",
      SECONDS,
      `${size} bar progress`,
      problems,
    );
    await pressAlong(page, playerBar.getByTestId("bar-volume-range"), "volume", 1, `${size} bar volume`, problems);

    await page.getByTestId("player-bar-track").click();
    await pressAlong(page, view.getByTestId("seek-range"), "currentTime", SECONDS, `${size} view seek`, problems);
    for (const share of SHARES) {
      // Each press closes the pop-over after its release; it is opened again for the next.
      const slider = await openVolume(view);
      const { pressed, value } = await pressAndRead(page, await box(slider), share, "volume", `${size} view volume`);
      if (Math.abs(value - pressed) > POINT + 1e-9) {
        problems.push(`${size} view volume: a press at ${pressed.toFixed(3)} set ${value.toFixed(3)}`);
      }
      await slider.waitFor({ state: "detached" });
    }

    let again = null;
    for (let i = 0; i < AGAIN_TRIES && again === null; i++) again = await pressAgainAndDrag(page, view);
    t.log(`${size} press again: ${JSON.stringify(again)}`);
    assert.ok(again, `${size}: the second press never came within ${CLOSE_MS} ms of the release`);
    assert.ok(again.openWhenDue, `${size}: the pop-over closed under the held second press`);
    assert.ok(again.dragged && again.openAfterDrag, `${size}: the drag under the second press was lost`);
    await view.getByTitle("收起播放器").click();
  }
  assert.deepEqual(problems, [], problems.join("\n"));
}
