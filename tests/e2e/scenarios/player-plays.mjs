// The player bar plays library files through the media server with the page's one audio element:
// a double click starts WAV, OGG and MP3 in turn (each one's end moves on through the queue),
// previous goes back, a CUE virtual track plays only its span of the album file, the player view
// follows a track's .lrc lyric and edits the queue, and play counts survive a reload.
import fs from "node:fs";
import path from "node:path";
import { placeFiles, row, setUpLibrary, waitForListTotal } from "./lib/library.mjs";

export const library = [];

/** A mono 16-bit WAV of `seconds` with a quiet tone. */
function toneWav(seconds, rate = 8000) {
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

const SHEET = `PERFORMER "Band"
TITLE "Long"
FILE "long.wav" WAVE
  TRACK 01 AUDIO
    TITLE "Part One"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Part Two"
    INDEX 01 00:02:00
  TRACK 03 AUDIO
    TITLE "Part Three"
    INDEX 01 00:04:00
`;

function folderItem(page, folder) {
  return page.getByRole("treeitem").filter({ has: page.locator(`span[title="${folder}"]`) });
}

/**
 * Records, in the page, what the audio element played: per file and shown title ("1.wav|Title")
 * the first and last position seen.
 */
function watchAudio(page) {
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

const played = (page) => page.evaluate(() => window.__played);

async function waitForTitle(page, text) {
  await page.getByTestId("player-title").filter({ hasText: text }).waitFor({ timeout: 15_000 });
}

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, [
    ["tags/tagged.wav", "mix/1.wav"],
    ["tags/tagged.ogg", "mix/2.ogg"],
    ["tags/tagged.mp3", "mix/3.mp3"],
  ]);
  fs.mkdirSync(path.join(host.libraryRoot, "album"));
  fs.writeFileSync(path.join(host.libraryRoot, "album", "long.wav"), toneWav(6));
  fs.writeFileSync(path.join(host.libraryRoot, "album", "long.cue"), SHEET);
  fs.mkdirSync(path.join(host.libraryRoot, "sung"));
  fs.writeFileSync(path.join(host.libraryRoot, "sung", "song.wav"), toneWav(5));
  fs.writeFileSync(
    path.join(host.libraryRoot, "sung", "song.lrc"),
    "[ti:Song]\n[00:00.00]line zero\n[00:01.50]line one\n[00:03.00]line two\n",
  );
  const tracks = await setUpLibrary(t);
  const inMix = tracks.filter((x) => x.relPath.startsWith("mix/"));
  assert.equal(inMix.length, 3);
  const parts = tracks.filter((x) => x.isVirtualTrack && x.relPath.startsWith("album/"));
  assert.equal(parts.length, 3, JSON.stringify(tracks.map((x) => x.relPath)));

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
  // The album folder lists the whole file and its three parts.
  await folderItem(page, "album").click();
  await waitForListTotal(page, 4, 4);
  const part = (title) => parts.find((x) => x.title === title);
  const two = part("Part Two");
  assert.equal(two.startTime, 2);
  assert.equal(two.endTime, 4);
  await row(page, two.id).dblclick();
  await waitForTitle(page, "Part Two");
  // At its end the queue moves on to the row after it.
  await page.waitForFunction(
    () => document.querySelector('[data-testid="player-title"]').textContent !== "Part Two",
    null,
    { timeout: 15_000 },
  );
  const span = (await played(page)).spans["long.wav|Part Two"];
  assert.ok(span.first >= 1.9, `Part Two started at ${span.first}`);
  assert.ok(span.last < 4.6, `Part Two played on to ${span.last}`);

  // The last part has no end in the sheet: it plays to the end of the file.
  await row(page, part("Part Three").id).dblclick();
  await page.waitForFunction(() => (window.__played.spans["long.wav|Part Three"]?.last ?? 0) > 5.5, null, {
    timeout: 15_000,
  });

  // The player view on a track with a side lyric: the active line follows the position.
  await folderItem(page, "sung").click();
  await waitForListTotal(page, 1, 1);
  const song = tracks.find((x) => x.relPath === "sung/song.wav");
  await row(page, song.id).dblclick();
  await page.getByTestId("player-bar-track").click();
  const view = page.getByRole("dialog", { name: "播放器" });
  await view.getByTestId("player-view-title").filter({ hasText: "song" }).waitFor();
  const lines = view.getByTestId("lyric-lines");
  await lines.locator('[data-active="true"]').filter({ hasText: "line zero" }).waitFor();
  await lines.locator('[data-active="true"]').filter({ hasText: "line one" }).waitFor({ timeout: 15_000 });
  assert.equal(await lines.getByText("Song").count(), 0);

  // The queue tab lists the queue; removing an entry that is not playing leaves the player on.
  await view.getByRole("tab", { name: "播放队列" }).click();
  const queue = view.getByTestId("queue-list");
  const queued = await queue.locator("[data-queue-id]").count();
  assert.ok(queued >= 8, `queue of ${queued}`);
  const other = queue.locator(`[data-queue-id]:not([data-queue-id="${song.id}"])`).first();
  await other.hover();
  await other.getByTitle("从列表中移除").click();
  await page.waitForFunction(
    ([n]) => document.querySelectorAll('[data-testid="queue-list"] [data-queue-id]').length === n,
    [queued - 1],
  );
  await view.getByRole("tab", { name: "播放历史" }).click();
  assert.ok((await view.getByTestId("history-list").locator("[data-queue-id]").count()) >= 5);
  await view.getByTitle("收起播放器").click();
  await view.waitFor({ state: "detached" });

  // Play counts survive a reload; a new start adds to the stored count.
  await page.reload({ waitUntil: "load" });
  await waitForListTotal(page, tracks.length);
  await folderItem(page, "mix").click();
  await waitForListTotal(page, 3, 3);
  await row(page, first).dblclick();
  await page.waitForFunction((id) => JSON.parse(localStorage.getItem("playCountMap") ?? "{}")[id] === 2, first);
}
