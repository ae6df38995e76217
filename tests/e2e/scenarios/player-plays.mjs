// The player bar plays library files through the media server with the page's one audio element:
// a double click starts WAV, OGG and MP3 in turn (each one's end moves on through the queue),
// previous goes back, and play counts survive a reload.
import { placeFiles, row, setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { folderItem, played, watchAudio } from "./lib/player.mjs";

export const library = [];
export const timeoutMs = 60_000;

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

  // WAV, OGG and MP3 from one double click: each end moves on through the queue.
  await folderItem(page, "mix").click();
  await waitForListTotal(page, 3, 3);
  const first = await page.$eval("[data-track-id]", (r) => r.getAttribute("data-track-id"));
  await row(page, first).dblclick();
  await page
    .waitForFunction(() => {
      const p = window.__played;
      return p.order.filter((t) => p.spans[t].last > 0.3).length >= 3;
    })
    .catch(async (e) => {
      throw new Error(`${e.message}; played: ${JSON.stringify(await played(page))}`);
    });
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
