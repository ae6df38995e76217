// A track moved to another folder from its row's menu (its lyric file along), two selected tracks
// moved together, and a track deleted to the trash from its row's menu: after a reload the list
// is read back from the library cache, and it names exactly the audio files left on disk.
import fs from "node:fs";
import path from "node:path";
import { placeFiles, reloadLibrary, row, setUpLibrary, waitForCall, waitForListTotal } from "./lib/library.mjs";

export const library = [];

const FILES = [
  ["tags/tagged.mp3", "A/one.mp3"],
  ["tags/tagged.opus", "A/two.opus"],
  ["tags/tagged.ogg", "A/three.ogg"],
  ["tags/tagged.mp3", "B/four.mp3"],
];

/** The audio files under the library folder (outside `_data`), as root-relative paths, sorted. */
function audioOnDisk(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "_data") walk(full);
      } else if (!entry.name.endsWith(".lrc")) {
        out.push(path.relative(root, full).split(path.sep).join("/"));
      }
    }
  };
  walk(root);
  return out.sort();
}

/** Picks the folder named `name` in the open move dialog and runs the move. */
async function moveInDialog(page, label, name) {
  const dialog = page.getByRole("dialog", { name: label });
  await dialog.waitFor();
  await dialog
    .getByRole("treeitem")
    .filter({ has: page.getByText(name, { exact: true }) })
    .click();
  await dialog.getByRole("button", { name: "移动", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

async function rowMenu(page, trackId, item) {
  await row(page, trackId).click({ button: "right", position: { x: 200, y: 10 } });
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, FILES);
  const root = host.libraryRoot;
  fs.writeFileSync(path.join(root, "A", "one.lrc"), "[00:00.00]one\n");
  const tracks = await setUpLibrary(t);
  const byPath = (rel) => tracks.find((x) => x.relPath === rel);
  assert.equal(tracks.length, 4);

  // One track from its menu: the file and its lyrics land in B.
  let mark = t.bridgeLog.length;
  await rowMenu(page, byPath("A/one.mp3").id, "移动到目录");
  await moveInDialog(page, "移动到目录", "B");
  const moved = await waitForCall(t, "move_track_to_directory", { after: mark });
  assert.equal(moved.envelope.ok, true, `move failed: ${moved.envelope.error}`);
  assert.equal(moved.envelope.data.relPath, "B/one.mp3");
  assert.ok(fs.existsSync(path.join(root, "B", "one.lrc")));
  assert.ok(!fs.existsSync(path.join(root, "A", "one.mp3")));
  await row(page, moved.envelope.data.id).waitFor();

  // Two selected tracks at once.
  mark = t.bridgeLog.length;
  for (const rel of ["A/two.opus", "A/three.ogg"]) {
    await row(page, byPath(rel).id).getByRole("checkbox", { name: "选择" }).check();
  }
  await page.getByTitle("批量移动到目录").click();
  await moveInDialog(page, "批量移动到目录", "B");
  for (const rel of ["B/two.opus", "B/three.ogg"]) {
    const call = await waitForCall(t, "move_track_to_directory", {
      after: mark,
      match: (e) => e.envelope.ok && e.envelope.data.relPath === rel,
    });
    await row(page, call.envelope.data.id).waitFor();
  }

  // One track to the trash, its lyric files with it.
  mark = t.bridgeLog.length;
  const four = byPath("B/four.mp3");
  await rowMenu(page, four.id, "删除文件");
  const ask = page.getByRole("dialog", { name: "删除确认" });
  await ask.getByRole("button", { name: "删除到回收站", exact: true }).click();
  const deleted = await waitForCall(t, "delete_track_to_trash", { after: mark });
  assert.equal(deleted.envelope.ok, true, `delete failed: ${deleted.envelope.error}`);
  assert.equal(deleted.args.absPath, four.absPath);
  await row(page, four.id).waitFor({ state: "detached" });
  await waitForListTotal(page, 3);
  assert.ok(!fs.existsSync(four.absPath));
  assert.ok(fs.existsSync(path.join(host.dirs.data, "Trash", "files", "four.mp3")));

  // Read back from the stored cache: the list and the disk agree.
  mark = t.bridgeLog.length;
  await reloadLibrary(t, 3);
  const loaded = await waitForCall(t, "load_library_cache", { after: mark });
  const listed = loaded.envelope.data.tracks.map((x) => x.relPath).sort();
  assert.deepEqual(listed, ["B/one.mp3", "B/three.ogg", "B/two.opus"]);
  assert.deepEqual(audioOnDisk(root), listed);
}
