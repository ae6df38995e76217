// Steps the player scenarios share: generated audio, the sidebar's folder entries and a record
// of what the player bar's audio element played, opening the player view on a track, and moving
// the element's clock: a scenario that needs the player at a position pauses it and seeks there
// instead of waiting for playback to get there, which takes as long as the machine makes it.
import { row } from "./library.mjs";
import { STEP_MS, waitInPage, within } from "./wait.mjs";

/** A mono 16-bit WAV of `seconds` with a quiet tone. */
export function toneWav(seconds, rate = 8000) {
  const n = seconds * rate;
  const buf = Buffer.alloc(44 + n * 2);
  buf.write("RIFF", 0);
  buf.writeUInt32LE(36 + n * 2, 4);
  buf.write("WAVEfmt ", 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write("data", 36);
  buf.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return buf;
}

/** The sidebar's tree entry of a folder (its name carries the folder path as its title). */
export function folderItem(page, folder) {
  return page.getByRole("treeitem").filter({ has: page.locator(`span[title="${folder}"]`) });
}

/**
 * Records, in the page, what the audio element played: per file and shown title ("1.wav|Title")
 * the first and last position seen, every loaded source (its "loadedmetadata") by the same key,
 * and every "ended" (the element's own at the end of the file and the page's at the end of a
 * span) as {title, time}.
 */
export function watchAudio(page) {
  return page.evaluate(() => {
    const audio = document.querySelector('[data-testid="player-bar"] audio');
    const seen = (window.__played = { order: [], spans: {}, loads: [], ended: [], errors: 0 });
    const title = () => {
      const file = decodeURIComponent(audio.currentSrc).split("/").pop();
      return `${file}|${document.querySelector('[data-testid="player-title"]')?.textContent ?? ""}`;
    };
    audio.addEventListener("timeupdate", () => {
      const t = title();
      if (!seen.spans[t]) {
        seen.spans[t] = { first: audio.currentTime, last: audio.currentTime };
        seen.order.push(t);
      }
      seen.spans[t].last = Math.max(seen.spans[t].last, audio.currentTime);
    });
    audio.addEventListener("loadedmetadata", () => seen.loads.push(title()));
    audio.addEventListener("ended", () => seen.ended.push({ title: title(), time: audio.currentTime }));
    audio.addEventListener("error", () => seen.errors++);
  });
}

export const played = (page) => page.evaluate(() => window.__played);

export async function waitForTitle(page, text) {
  await page.getByTestId("player-title").filter({ hasText: text }).waitFor({ timeout: STEP_MS });
}

/** Waits until the bar's audio element plays (not paused, its clock past 0). */
export async function waitForPlaying(page) {
  await waitInPage(page, "the player's audio element to play", () => {
    const el = document.querySelector('[data-testid="player-bar"] audio');
    return el && !el.paused && el.currentTime > 0;
  });
}

/**
 * Pauses through the play button inside `scope` (the player bar or the player view) and waits
 * until the element is paused and the button offers to play again.
 */
export async function pauseWith(page, scope) {
  await scope.getByTitle("暂停", { exact: true }).click();
  await scope.getByTitle("播放", { exact: true }).waitFor();
  await waitInPage(
    page,
    "the player's audio element to pause",
    () => document.querySelector('[data-testid="player-bar"] audio').paused,
  );
}

/**
 * Sets the bar's audio element to `seconds` and resolves once its seek has completed, by which
 * time the element's timeupdate of the new position has been handled by the page.
 */
export async function seekAudio(page, seconds) {
  const done = page.evaluate(
    (seconds) =>
      new Promise((resolve, reject) => {
        const el = document.querySelector('[data-testid="player-bar"] audio');
        el.addEventListener("seeked", () => resolve(el.currentTime), { once: true });
        el.addEventListener("error", () => reject(new Error(`media error ${el.error?.code}`)), { once: true });
        el.currentTime = seconds;
      }),
    seconds,
  );
  return within(done, `the audio element's seek to ${seconds} s`);
}

/** Plays the track by a double click on its row and opens the player view from the bar. */
export async function openPlayerView(page, trackId) {
  await row(page, trackId).dblclick();
  await page.getByTestId("player-bar-track").click();
  return page.getByRole("dialog", { name: "播放器" });
}
