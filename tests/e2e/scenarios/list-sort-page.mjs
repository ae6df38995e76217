// The track list sorts by the chosen key in either order (ties by path, digit runs by value) and
// pages by 20, 50 or 100 rows: each page is its slice of the whole sorted list, a page past the
// end after a larger page size shows the last page, and a new search starts at page 1.
import { copiesOf, placeFiles, setUpLibrary, shownIds, waitForListTotal } from "./lib/library.mjs";
import { chooseOption, selectNamed, shownChoice } from "./lib/select.mjs";

export const library = [];

const COPIES = 45;
const FILES = [
  ["tags/tagged.mp3", "tagged.mp3"],
  ["tags/tagged.opus", "tagged.opus"],
  ["tags/tagged.wav", "tagged.wav"],
  ["tags/gbk.mp3", "gbk.mp3"],
  ["tags/info_only.wav", "info_only.wav"],
  ["tags/fallback.m4a", "fallback.m4a"],
  ...copiesOf("tags/tagged.ogg", "copies", COPIES),
];

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, FILES);
  const tracks = await setUpLibrary(t);
  const n = tracks.length;
  assert.ok(n > 50 && n <= 100, `${n} tracks`);
  const byId = new Map(tracks.map((x) => [x.id, x]));
  const pageSize = selectNamed(page, "每页条数");
  const pager = page.getByRole("navigation", { name: "分页" });

  /** The rows once the pager reads "共 n 条，第 from-to 条". */
  async function rowsShowing(from, to, total = n) {
    await pager.getByText(`共 ${total} 条，第 ${from}-${to} 条`).waitFor();
    await waitForListTotal(page, total, to - from + 1);
    return shownIds(page);
  }

  // Twenty rows a page at first; the whole list on one page of 100.
  assert.equal(await shownChoice(pageSize), "20");
  const first20 = await rowsShowing(1, 20);
  await chooseOption(pageSize, "100");
  const byName = await rowsShowing(1, n);
  assert.deepEqual(byName.slice(0, 20), first20);
  assert.equal(new Set(byName).size, n);

  // Equal titles fall back to the path, whose digit runs compare by value.
  const copyOrder = byName.map((id) => byId.get(id).relPath).filter((p) => p.startsWith("copies/"));
  assert.deepEqual(
    copyOrder,
    Array.from({ length: COPIES }, (_, i) => `copies/copy-${i + 1}.ogg`),
  );

  // Pages of 20 are the slices of the sorted list; the arrows and the numbers move between them.
  await chooseOption(pageSize, "20");
  await rowsShowing(1, 20);
  await pager.getByRole("button", { name: "2", exact: true }).click();
  assert.deepEqual(await rowsShowing(21, 40), byName.slice(20, 40));
  await pager.getByRole("button", { name: "下一页" }).click();
  assert.deepEqual(await rowsShowing(41, n), byName.slice(40));
  assert.equal(await pager.getByRole("button", { name: "下一页" }).isDisabled(), true);
  assert.equal(await pager.getByRole("button", { name: "3", exact: true }).getAttribute("aria-current"), "page");

  // Page 3 does not exist with 50 rows a page: the last page shows.
  await chooseOption(pageSize, "50");
  assert.deepEqual(await rowsShowing(51, n), byName.slice(50));
  await pager.getByRole("button", { name: "上一页" }).click();
  assert.deepEqual(await rowsShowing(1, 50), byName.slice(0, 50));
  await pager.getByRole("button", { name: "2", exact: true }).click();
  await rowsShowing(51, n);

  // A search goes back to page 1 and pages its own results.
  const search = page.getByPlaceholder("搜索...");
  await search.fill("copy-");
  const found = await rowsShowing(1, COPIES, COPIES);
  assert.deepEqual(
    found,
    byName.filter((id) => byId.get(id).relPath.startsWith("copies/")),
  );
  await search.fill("");
  assert.deepEqual(await rowsShowing(1, 50), byName.slice(0, 50));

  // Sorted by size, both ways: one order reversed; the sizes rise along the ascending one.
  await chooseOption(pageSize, "100");
  await rowsShowing(1, n);
  await chooseOption(selectNamed(page, "排序"), "文件大小");
  await page.waitForFunction(
    (sizes) => {
      const ids = [...document.querySelectorAll("[data-track-id]")].map((r) => r.getAttribute("data-track-id"));
      return ids.length > 0 && ids.every((id, i) => i === 0 || sizes[ids[i - 1]] <= sizes[id]);
    },
    Object.fromEntries(tracks.map((x) => [x.id, x.size])),
  );
  const bySize = await rowsShowing(1, n);
  assert.notDeepEqual(bySize, byName);
  await page.getByRole("button", { name: "升序" }).click();
  await page.getByRole("button", { name: "降序" }).waitFor();
  await page.waitForFunction(
    (top) => document.querySelector("[data-track-id]")?.getAttribute("data-track-id") === top,
    bySize[n - 1],
  );
  assert.deepEqual(await rowsShowing(1, n), [...bySize].reverse());
}
