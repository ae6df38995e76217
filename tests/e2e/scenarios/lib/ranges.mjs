// Steps the scenarios of the player's drawn bars share: the point at a share of a bar's length,
// and a record of what presses on the bars set on the player bar's audio element.
import { waitInPage } from "./wait.mjs";

/**
 * The point at `share` of a drawn bar's length (from the left, or from the bottom when it stands),
 * half a pixel inside at its ends, and the share of the length that point really is.
 */
export function pointAt(bar, share) {
  const inside = (v, from, length) => Math.min(from + length - 0.5, Math.max(from + 0.5, v));
  if (bar.width > bar.height) {
    const x = inside(bar.x + bar.width * share, bar.x, bar.width);
    return { x, y: bar.y + bar.height / 2, share: (x - bar.x) / bar.width };
  }
  const y = inside(bar.y + bar.height * (1 - share), bar.y, bar.height);
  return { x: bar.x + bar.width / 2, y, share: (bar.y + bar.height - y) / bar.height };
}

/**
 * Records in the page every position and volume set on the player bar's audio element, each with
 * the number of the press it followed (`window.__press`, counted by `pressAndRead`) and the event
 * being handled when it was set: a press on a seek bar sets the position while its "pointerdown"
 * is handled, unlike the page's own restart at the end of the track.
 */
export function recordPlayerSets(page) {
  return page.evaluate(() => {
    const el = document.querySelector('[data-testid="player-bar"] audio');
    window.__press = 0;
    window.__sets = [];
    for (const key of ["currentTime", "volume"]) {
      const own = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, key);
      Object.defineProperty(el, key, {
        configurable: true,
        get() {
          return own.get.call(this);
        },
        set(value) {
          window.__sets.push({ key, value, press: window.__press, during: window.event?.type ?? null });
          own.set.call(this, value);
        },
      });
    }
  });
}

/**
 * The first `key` ("currentTime" or "volume") set after press number `press`: a position only
 * from the press itself, a volume from the page applying the volume that the press chose.
 */
async function setAfterPress(page, press, key, what) {
  const found = await waitInPage(
    page,
    what,
    ({ press, key }) =>
      window.__sets.find(
        (s) => s.press === press && s.key === key && (key === "volume" || s.during === "pointerdown"),
      ) ?? null,
    { press, key },
  );
  return (await found.jsonValue()).value;
}

/**
 * Clicks the drawn bar `box` at `share` of its length and gives the share really pressed with the
 * `key` that the press set on the element, once set.
 */
export async function pressAndRead(page, box, share, key, what) {
  const at = pointAt(box, share);
  const press = await page.evaluate(() => ++window.__press);
  await page.mouse.click(at.x, at.y);
  const value = await setAfterPress(page, press, key, `${what}: a press at ${share} to set the ${key}`);
  return { pressed: at.share, value };
}
