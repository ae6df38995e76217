// A new page of the track list opens at its top: turned with 下一页 at the end of page 1, with
// 上一页, or with a page number, the list's rows start at the page's first row.
import { shownIds, waitForListTotal } from "./lib/library.mjs";
import { generatedTrack, writeGeneratedLibrary } from "./lib/generated.mjs";
import { STEP_MS } from "./lib/wait.mjs";

export const library = [];

const TRACKS = 60;

export default async function (t) {
  const { assert, page } = t;
  await page.setViewportSize({ width: 800, height: 600 });
  const tracks = Array.from({ length: TRACKS }, (_, i) =>
    generatedTrack(t, i, `songs/${i}.mp3`, { title: `Song ${String(i).padStart(2, "0")}` }),
  );
  writeGeneratedLibrary(t, tracks);
  await t.open();
  await waitForListTotal(page, TRACKS, 20);
  const list = page.getByTestId("track-rows");
  const pager = page.getByRole("navigation", { name: "分页" });
  const scrollTop = () => list.evaluate((el) => el.scrollTop);

  for (const [button, from, to] of [
    ["下一页", 21, 40],
    ["上一页", 1, 20],
    ["3", 41, 60],
    ["1", 1, 20],
  ]) {
    // At the end of the current page.
    await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.waitForFunction(
      () => {
        const el = document.querySelector('[data-testid="track-rows"]');
        return el.scrollTop > 0 && el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      },
      null,
      { timeout: STEP_MS },
    );
    await pager.getByRole("button", { name: button, exact: true }).click();
    await pager.getByText(`第 ${from}-${to} 条`).waitFor();
    const ids = await shownIds(page);
    assert.deepEqual(
      ids,
      tracks.slice(from - 1, to).map((x) => x.id),
      `${button}: the rows of the page`,
    );
    assert.equal(await scrollTop(), 0, `${button}: page ${from}-${to} did not open at its top`);
    // Its first row is in view.
    const first = await page.locator(`[data-track-id="${ids[0]}"]`).boundingBox();
    const box = await list.boundingBox();
    assert.ok(first.y >= box.y - 1 && first.y < box.y + box.height, `${button}: the first row is out of view`);
  }
}
