// Steps the player scenarios share: generated audio, the sidebar's folder entries and a record
// of what the player bar's audio element played, and opening the player view on a track.
import { row } from "./library.mjs";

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
 * the first and last position seen.
 */
export function watchAudio(page) {
  return page.evaluate(() => {
    const audio = document.querySelector('[data-testid="player-bar"] audio');
    const seen = (window.__played = { order: [], spans: {}, errors: 0 });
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
    audio.addEventListener("error", () => seen.errors++);
  });
}

export const played = (page) => page.evaluate(() => window.__played);

export async function waitForTitle(page, text) {
  await page.getByTestId("player-title").filter({ hasText: text }).waitFor({ timeout: 15_000 });
}

/** Plays the track by a double click on its row and opens the player view from the bar. */
export async function openPlayerView(page, trackId) {
  await row(page, trackId).dblclick();
  await page.getByTestId("player-bar-track").click();
  return page.getByRole("dialog", { name: "播放器" });
}
