// The player view following a long synchronised lyric keeps its header, tabs and controls in
// place at 640x480, 800x600 and 1280x800: only the lyric pane scrolls, the collapse button and
// the transport controls stay inside the window, apart from the lyric pane and usable. The player
// is paused and seeked from line to line, so that the view follows however fast the machine is.
import fs from "node:fs";
import path from "node:path";
import { setUpLibrary } from "./lib/library.mjs";
import { openPlayerView, pauseWith, seekAudio, toneWav } from "./lib/player.mjs";
import { assertInsideWindow, hitAtCentre, overlaps } from "./lib/visual.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];

const LINES = 80;

export default async function (t) {
  const { assert, page, host } = t;
  fs.writeFileSync(path.join(host.libraryRoot, "long.wav"), toneWav(LINES / 2 + 5));
  const lrc = Array.from({ length: LINES }, (_, i) => {
    const s = i / 2;
    return `[${String(Math.floor(s / 60)).padStart(2, "0")}:${(s % 60).toFixed(2).padStart(5, "0")}]line ${i}`;
  });
  fs.writeFileSync(path.join(host.libraryRoot, "long.lrc"), lrc.join("\n") + "\n");
  await page.setViewportSize({ width: 800, height: 600 });
  const [track] = await setUpLibrary(t);
  const view = await openPlayerView(page, track.id);
  const lines = view.getByTestId("lyric-lines");
  const activeLine = () => lines.locator('[data-active="true"]').first().textContent();
  await pauseWith(page, view);

  for (const [width, height] of [
    [800, 600],
    [640, 480],
    [1280, 800],
  ]) {
    await page.setViewportSize({ width, height });
    const size = `${width}x${height}`;
    // The view follows a few more lines at this size, one seek to the middle of each.
    const from = Number((await activeLine()).replace("line ", ""));
    for (let line = from + 1; line <= from + 4; line++) {
      await seekAudio(page, line / 2 + 0.25);
      await lines
        .locator('[data-active="true"]')
        .filter({ hasText: new RegExp(`^line ${line}$`) })
        .waitFor();
    }
    // Followed: the pane has scrolled the active line to (or, while its smooth scroll runs,
    // near) its middle.
    await waitInPage(page, `${size}: the lyric pane to bring the active line to its middle`, () => {
      const pane = document.querySelector('[data-testid="lyric-lines"]');
      const box = pane.getBoundingClientRect();
      const line = pane.querySelector('[data-active="true"]').getBoundingClientRect();
      const off = Math.abs(line.top + line.height / 2 - (box.top + box.height / 2));
      return pane.scrollTop > 0 && off < box.height / 6;
    });
    assert.equal(await view.evaluate((el) => el.scrollTop), 0, `${size}: the player view itself scrolled`);
    assert.ok((await lines.evaluate((el) => el.scrollTop)) > 0, `${size}: the lyric pane did not scroll`);

    const pane = await lines.boundingBox();
    await assertInsideWindow(assert, page, view.getByTitle("收起播放器"), `${size}: the collapse button`);
    await assertInsideWindow(assert, page, view.getByRole("tab", { name: "歌词" }), `${size}: the lyric tab`);
    for (const title of ["收起播放器", "上一首", "播放", "下一首", "音量"]) {
      const control = view.getByTitle(title, { exact: true });
      const box = await assertInsideWindow(assert, page, control, `${size}: ${title}`);
      assert.ok(!overlaps(box, pane), `${size}: ${title} overlaps the lyric pane ${JSON.stringify([box, pane])}`);
      assert.ok(await hitAtCentre(control), `${size}: ${title} is covered`);
    }
    const seek = await assertInsideWindow(assert, page, view.getByTitle(/^播放进度: /), `${size}: the seek bar`);
    assert.ok(!overlaps(seek, pane), `${size}: the seek bar overlaps the lyric pane`);
  }
}
