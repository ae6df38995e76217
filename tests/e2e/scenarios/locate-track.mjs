// Locating the playing track in an 800 x 600 window: the list scrolls its own rows until the
// track's row is in view, while the title bar, the sidebar and the list's toolbar stay where they
// were, inside the window. The second round gives the window's frame (which clips what outgrows
// it) content taller than the window, so that scrolling any box other than the list would show.
import fs from "node:fs";
import path from "node:path";
import { copiesOf, placeFiles, row, setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { toneWav } from "./lib/player.mjs";
import { assertInsideWindow } from "./lib/visual.mjs";
import { chooseOption, selectNamed } from "./lib/select.mjs";
import { within } from "./lib/wait.mjs";

export const library = [];

/** Puts every scrolling box back at its top. */
function scrollAllToTop(page) {
  return page.evaluate(() => {
    for (const el of document.querySelectorAll("*")) el.scrollTop = 0;
  });
}

export default async function (t) {
  const { assert, page } = t;
  await page.setViewportSize({ width: 800, height: 600 });
  // 49 short songs and one that plays for a minute, so it is still the current track when located.
  placeFiles(t, copiesOf("tags/tagged.mp3", "more", 49));
  fs.writeFileSync(path.join(t.host.libraryRoot, "more", "zz-long.wav"), toneWav(60));
  const tracks = await setUpLibrary(t);
  await chooseOption(selectNamed(page, "每页条数"), "50");
  await waitForListTotal(page, 50, 50);

  // Sorted by name, descending: the long song is the last row of the page.
  const far = tracks.find((x) => x.relPath.endsWith("zz-long.wav")).id;
  await page.getByTitle("升序", { exact: true }).click();
  await page.waitForFunction((id) => {
    const rows = document.querySelectorAll("[data-track-id]");
    return rows.length === 50 && rows[49].getAttribute("data-track-id") === id;
  }, far);
  await row(page, far).dblclick();
  const locateButton = page.getByTitle("定位当前播放的歌曲", { exact: true });
  await locateButton.and(page.locator(":enabled")).waitFor();

  const fixed = [
    ["the title bar's 使用说明", page.getByTitle("使用说明", { exact: true })],
    ["the sidebar's 扫描文件夹", page.getByText("扫描文件夹", { exact: true })],
    ["the toolbar's locate button", locateButton],
  ];
  const rows = page.getByTestId("track-rows");
  for (const round of ["as laid out", "with a frame taller than the window"]) {
    if (round !== "as laid out") {
      await page.evaluate(() => {
        const spacer = document.createElement("div");
        spacer.style.cssText = "position: absolute; top: 0; left: 0; width: 1px; height: 2000px; pointer-events: none";
        document.querySelector(".app-window").append(spacer);
      });
    }
    await scrollAllToTop(page);
    const before = [];
    for (const [what, locator] of fixed)
      before.push(await assertInsideWindow(assert, page, locator, `${round}: ${what}`));

    // Measured once the list's scroll has come to rest with the row in its view.
    await rows.evaluate((list, id) => {
      window.__rested = new Promise((resolve) => {
        list.addEventListener("scrollend", function ended() {
          const box = list.getBoundingClientRect();
          const r = list.querySelector(`[data-track-id="${id}"]`).getBoundingClientRect();
          if (r.top < box.top || r.bottom > box.bottom) return;
          list.removeEventListener("scrollend", ended);
          resolve();
        });
      });
    }, far);
    await locateButton.click();
    await within(
      page.evaluate(() => window.__rested),
      `${round}: the list's scroll to come to rest with the row in its view`,
    );
    assert.ok((await rows.evaluate((el) => el.scrollTop)) > 0, `${round}: the list did not scroll`);
    for (const [i, [what, locator]] of fixed.entries()) {
      const box = await assertInsideWindow(assert, page, locator, `${round}: ${what} after locating`);
      assert.deepEqual(box, before[i], `${round}: ${what} moved while locating`);
    }
  }
}
