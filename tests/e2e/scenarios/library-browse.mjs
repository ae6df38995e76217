// The sidebar's folder tree lists the library's folders with their counts; choosing a folder
// lists the tracks in it and below, a sub-folder opens under its parent, the root files have
// their own entry; a search (also written in Traditional characters) narrows the chosen folder.
import { placeFiles, setUpLibrary, shownIds, waitForListTotal } from "./lib/library.mjs";

export const library = [];

const FILES = [
  ["tags/tagged.mp3", "tagged.mp3"],
  ["tags/tagged.opus", "tagged.opus"],
  ["tags/tagged.m4a", "流行/tagged.m4a"],
  ["tags/gbk.mp3", "流行/gbk.mp3"],
  ["tags/tagged.ogg", "流行/现场/tagged.ogg"],
  ["tags/tagged.flac", "rock/tagged.flac"],
  ["tags/tagged.wav", "rock/tagged.wav"],
];

/** The tree entry of a folder (its name carries the folder path as its title). */
function folderItem(page, folder) {
  return page.getByRole("treeitem").filter({ has: page.locator(`span[title="${folder}"]`) });
}

function rootItem(page) {
  return page.getByRole("treeitem").filter({ hasText: "根目录" });
}

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, FILES);
  const tracks = await setUpLibrary(t);
  const byId = new Map(tracks.map((x) => [x.id, x]));
  const under = (folder) => tracks.filter((x) => x.relPath.startsWith(folder + "/"));
  const rootFiles = tracks.filter((x) => !x.relPath.includes("/"));
  // The FLAC file's embedded CUE sheet adds its two virtual tracks in its folder.
  assert.equal(under("rock").length, 4);

  /** The relPaths of the listed rows, sorted, once the pager shows `expected.length` tracks. */
  async function listedPaths(expected) {
    await waitForListTotal(page, expected.length, expected.length);
    return (await shownIds(page)).map((id) => byId.get(id).relPath).sort();
  }
  const paths = (list) => list.map((x) => x.relPath).sort();

  // The root is open: the root files' entry first, then the top-level folders (in the order of
  // the user's collation), each with "tagged/total".
  const top = await page
    .getByRole("treeitem")
    .evaluateAll((items) => items.map((i) => i.textContent.replace(/\s+/g, " ").trim()));
  assert.deepEqual(top.slice(0, 2), [`根目录0/${tracks.length}`, "无目录0/2"]);
  assert.deepEqual(top.slice(2).sort(), ["rock0/4", "流行0/3"]);

  await folderItem(page, "流行").click();
  assert.deepEqual(await listedPaths(under("流行")), paths(under("流行")));
  assert.equal(await folderItem(page, "流行").getAttribute("aria-selected"), "true");

  // The sub-folder shows once its parent is opened.
  assert.equal(await folderItem(page, "流行/现场").count(), 0);
  await folderItem(page, "流行").getByRole("button", { name: "展开" }).click();
  await folderItem(page, "流行/现场").click();
  assert.deepEqual(await listedPaths(under("流行/现场")), ["流行/现场/tagged.ogg"]);

  await folderItem(page, "__no_dir__").click();
  assert.deepEqual(await listedPaths(rootFiles), paths(rootFiles));

  // A search narrows the chosen folder; Traditional characters find their Simplified forms.
  await folderItem(page, "流行").click();
  await waitForListTotal(page, 3);
  const search = page.getByPlaceholder("搜索...");
  await search.fill("王菲");
  assert.deepEqual(await listedPaths(["流行/gbk.mp3"]), ["流行/gbk.mp3"]);
  await search.fill("傑倫");
  const jay = under("流行").filter((x) => x.artist === "周杰伦");
  assert.equal(jay.length, 2);
  assert.deepEqual(await listedPaths(jay), paths(jay));
  // The same search over the whole library.
  await rootItem(page).click();
  const everyJay = tracks.filter((x) => [x.title, x.artist, x.album].some((v) => (v ?? "").includes("周杰伦")));
  assert.deepEqual(await listedPaths(everyJay), paths(everyJay));
  await search.fill("");
  await waitForListTotal(page, tracks.length);

  // Choosing the root again folds the tree and lists everything.
  assert.equal(await rootItem(page).getAttribute("aria-expanded"), "false");
  assert.equal(await folderItem(page, "rock").count(), 0);
  await rootItem(page).click();
  await folderItem(page, "rock").click();
  assert.deepEqual(await listedPaths(under("rock")), paths(under("rock")));
}
