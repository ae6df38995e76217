// A CUE virtual track plays as a span of its album file: the element starts at the part's offset
// and the queue moves on at its end; the sheet's last part, which has no end, plays to the end of
// the file.
import fs from "node:fs";
import path from "node:path";
import { row, setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { folderItem, played, toneWav, waitForTitle, watchAudio } from "./lib/player.mjs";

export const library = [];
export const timeoutMs = 60_000;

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

export default async function (t) {
  const { assert, page, host } = t;
  fs.mkdirSync(path.join(host.libraryRoot, "album"));
  fs.writeFileSync(path.join(host.libraryRoot, "album", "long.wav"), toneWav(6));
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
}
