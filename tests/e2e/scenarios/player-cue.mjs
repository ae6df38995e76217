// A CUE virtual track plays as a span of its album file: the element starts at the part's offset
// and the queue moves on at its end; the sheet's last part, which has no end, plays to the end of
// the file. The scenario seeks to shortly before each end instead of playing up to it.
import fs from "node:fs";
import path from "node:path";
import { row, setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { folderItem, played, seekAudio, toneWav, waitForTitle, watchAudio } from "./lib/player.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];

const SHEET = `PERFORMER "Band"
TITLE "Long"
FILE "long.wav" WAVE
  TRACK 01 AUDIO
    TITLE "Part One"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Part Two"
    INDEX 01 00:20:00
  TRACK 03 AUDIO
    TITLE "Part Three"
    INDEX 01 00:40:00
`;
const FILE_SECONDS = 60;
// Spans are long, so that the end of a span is reached by the scenario's seek, never by a slow
// start; a move at a span's end comes at the first position update past it, well within this.
const LATE = 5;

/** Waits until the element plays `title` ("long.wav|Part Two") loaded and at or past `start`. */
function waitForStart(page, title, start) {
  return waitInPage(
    page,
    `${title} to play from ${start} s`,
    ([title, start]) => {
      const el = document.querySelector('[data-testid="player-bar"] audio');
      return window.__played.loads.includes(title) && !el.paused && !el.seeking && el.currentTime >= start - 0.05;
    },
    [title, start],
    { detail: async () => JSON.stringify(await played(page)) },
  );
}

/** Waits for the "ended" of `title` and gives the position it came at. */
async function waitForEnd(page, title) {
  await waitInPage(
    page,
    `the end of ${title}`,
    (title) => window.__played.ended.some((e) => e.title === title),
    title,
    {
      detail: async () => JSON.stringify(await played(page)),
    },
  );
  return (await played(page)).ended.find((e) => e.title === title).time;
}

export default async function (t) {
  const { assert, page, host } = t;
  fs.mkdirSync(path.join(host.libraryRoot, "album"));
  fs.writeFileSync(path.join(host.libraryRoot, "album", "long.wav"), toneWav(FILE_SECONDS));
  fs.writeFileSync(path.join(host.libraryRoot, "album", "long.cue"), SHEET);
  const tracks = await setUpLibrary(t);
  const parts = tracks.filter((x) => x.isVirtualTrack);
  assert.equal(parts.length, 3, JSON.stringify(tracks.map((x) => x.relPath)));
  await watchAudio(page);

  // The folder lists the whole file and its three parts.
  await folderItem(page, "album").click();
  await waitForListTotal(page, 4, 4);
  const part = (title) => parts.find((x) => x.title === title);
  const two = part("Part Two");
  assert.equal(two.startTime, 20);
  assert.equal(two.endTime, 40);
  await row(page, two.id).dblclick();
  await waitForTitle(page, "Part Two");
  await waitForStart(page, "long.wav|Part Two", two.startTime);
  // At its end the queue moves on to the row after it.
  await seekAudio(page, two.endTime - 0.5);
  const twoEnded = await waitForEnd(page, "long.wav|Part Two");
  await page.waitForFunction(() => document.querySelector('[data-testid="player-title"]').textContent !== "Part Two");
  const span = (await played(page)).spans["long.wav|Part Two"];
  assert.ok(span.first >= two.startTime - 0.1, `Part Two started at ${span.first}`);
  assert.ok(twoEnded >= two.endTime && twoEnded < two.endTime + LATE, `Part Two ended at ${twoEnded}`);
  assert.ok(span.last < two.endTime + LATE, `Part Two played on to ${span.last}`);

  // The last part has no end in the sheet: it plays to the end of the file.
  const three = part("Part Three");
  await row(page, three.id).dblclick();
  await waitForTitle(page, "Part Three");
  await waitForStart(page, "long.wav|Part Three", three.startTime);
  await seekAudio(page, FILE_SECONDS - 0.5);
  const threeEnded = await waitForEnd(page, "long.wav|Part Three");
  assert.ok(threeEnded >= FILE_SECONDS - 0.05, `Part Three ended at ${threeEnded}, before the end of its file`);
}
