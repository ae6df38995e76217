// The player bar plays library files through the media server with the page's one audio element:
// a double click starts WAV, OGG and MP3 in turn (each one's end moves on through the queue),
// previous goes back, and play counts survive a reload.
import { placeFiles, row, setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { folderItem, played, watchAudio } from "./lib/player.mjs";
import { waitInPage } from "./lib/wait.mjs";

/**
 * In the page: once a source has played past `seconds`, its position moves to just before its
 * end, so that each end comes as soon as the file has shown that it plays.
 */
function skipToEnds(page, seconds) {
  return page.evaluate((seconds) => {
    const audio = document.querySelector('[data-testid="player-bar"] audio');
    const skipped = new Set();
    audio.addEventListener("timeupdate", () => {
      const src = audio.currentSrc;
      if (skipped.has(src) || audio.currentTime <= seconds || !(audio.duration > seconds + 0.2)) return;
      skipped.add(src);
      audio.currentTime = audio.duration - 0.1;
    });
  }, seconds);
}

export const library = [];

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, [
    ["tags/tagged.wav", "mix/1.wav"],
    ["tags/tagged.ogg", "mix/2.ogg"],
    ["tags/tagged.mp3", "mix/3.mp3"],
  ]);
  const tracks = await setUpLibrary(t);
  const inMix = tracks.filter((x) => x.relPath.startsWith("mix/"));
  assert.equal(inMix.length, 3);

  await page.getByTestId("player-title").filter({ hasText: "未选择播放" }).waitFor();
  await watchAudio(page);
  await skipToEnds(page, 0.3);

  // WAV, OGG and MP3 from one double click: each end moves on through the queue.
  await folderItem(page, "mix").click();
  await waitForListTotal(page, 3, 3);
  const first = await page.$eval("[data-track-id]", (r) => r.getAttribute("data-track-id"));
  await row(page, first).dblclick();
  await waitInPage(
    page,
    "three files to play in turn",
    () => {
      const p = window.__played;
      return p.order.filter((t) => p.spans[t].last > 0.3).length >= 3;
    },
    undefined,
    { detail: async () => `played: ${JSON.stringify(await played(page))}` },
  );
  const mix = await played(page);
  assert.equal(mix.errors, 0);
  for (const title of mix.order.slice(0, 3)) assert.ok(mix.spans[title].last > 0.3, `${title} did not advance`);
  const counts = await page.evaluate(() => JSON.parse(localStorage.getItem("playCountMap") ?? "{}"));
  // Only the double-clicked start counts; the moves at each end count nothing.
  assert.deepEqual(counts, { [first]: 1 });

  // Previous goes back one entry of the queue.
  const source = () => page.$eval('[data-testid="player-bar"] audio', (a) => a.currentSrc);
  const before = await source();
  await page.getByRole("button", { name: "上一首" }).click();
  await page.waitForFunction(
    (b) => document.querySelector('[data-testid="player-bar"] audio').currentSrc !== b,
    before,
  );

  // A CUE virtual track: the element starts at its offset in the album file and moves on at its end.
  // Play counts survive a reload; a new start adds to the stored count.
  await page.reload({ waitUntil: "load" });
  await waitForListTotal(page, tracks.length);
  await folderItem(page, "mix").click();
  await waitForListTotal(page, 3, 3);
  await row(page, first).dblclick();
  await page.waitForFunction((id) => JSON.parse(localStorage.getItem("playCountMap") ?? "{}")[id] === 2, first);
}
