// A tag given by hand in a row's tag picker shows on the row and on every track of the same
// content (tags are filed under the acoustic id), counts in the sidebar, filters the list, is
// written to the library's tag-state file and is still there after a reload; taking it off
// again is stored the same way.
import {
  copiesOf,
  placeFiles,
  reloadLibrary,
  row,
  setUpLibrary,
  tagKey,
  waitForCall,
  waitForListTotal,
} from "./lib/library.mjs";

export const library = [];

const FILES = [
  ["tags/tagged.opus", "tagged.opus"],
  ["tags/tagged.mp3", "tagged.mp3"],
  ...copiesOf("tags/tagged.ogg", "同一首", 3),
];

/** Opens the row's tag picker, switches the named tags and closes it by pressing outside. */
async function pickTags(page, trackId, names) {
  await row(page, trackId).getByRole("button", { name: "添加或编辑标签" }).click();
  const picker = page.getByRole("dialog", { name: "标签选择" });
  await picker.waitFor();
  for (const name of names) await picker.getByRole("button", { name, exact: true }).click();
  await page.getByRole("heading", { name: "音乐列表" }).click();
  await picker.waitFor({ state: "detached" });
}

/** The tag names shown on a row. */
function rowTags(page, trackId) {
  return row(page, trackId)
    .locator("button:not([aria-label])")
    .evaluateAll((chips) => chips.map((c) => c.textContent));
}

/** Waits for a write_tag_state call since `after` whose document has exactly these assignments. */
function waitForWrite(t, after, assignments) {
  return waitForCall(t, "write_tag_state", {
    after,
    match: (e) => canonical(e.args.state.audioAssignments) === canonical(assignments),
  });
}

function canonical(assignments) {
  return JSON.stringify(Object.entries(assignments).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, FILES);
  const tracks = await setUpLibrary(t);
  const opus = tracks.find((x) => x.relPath === "tagged.opus");
  const copies = tracks.filter((x) => x.relPath.startsWith("同一首/"));
  const others = tracks.filter((x) => x !== opus && !copies.includes(x));
  assert.equal(copies.length, 3);
  // Same content, same key; the other files sound (and are filed) differently.
  assert.equal(new Set(copies.map(tagKey)).size, 1);
  assert.ok(tracks.filter((x) => tagKey(x) === tagKey(opus)).length === 1);

  let mark = t.bridgeLog.length;
  await pickTags(page, opus.id, ["中文"]);
  await pickTags(page, copies[1].id, ["Live", "吉他"]);
  assert.deepEqual(await rowTags(page, opus.id), ["中文"]);
  // Shown in the order of the groups (instrument before version), on every copy.
  for (const copy of copies) await row(page, copy.id).getByRole("button", { name: "Live" }).waitFor();
  for (const copy of copies) assert.deepEqual(await rowTags(page, copy.id), ["吉他", "Live"]);
  for (const other of others) assert.deepEqual(await rowTags(page, other.id), []);

  const expected = { [tagKey(opus)]: ["language:chinese"], [tagKey(copies[0])]: ["version:live", "instrument:guitar"] };
  const write = await waitForWrite(t, mark, expected);
  assert.equal(write.envelope.ok, true, `write_tag_state failed: ${write.envelope.error}`);
  assert.equal(write.args.libraryRoot, host.libraryRoot);

  // The sidebar counts the tagged tracks; a tag filter lists its tracks.
  await page.getByRole("button", { name: "Live(3)" }).waitFor();
  await page.getByRole("button", { name: "中文(1)" }).waitFor();
  await page.getByRole("button", { name: `无标签(${others.length})` }).waitFor();
  await page.getByRole("button", { name: "中文(1)" }).click();
  await waitForListTotal(page, 1, 1);
  await row(page, opus.id).waitFor();
  await page.getByRole("button", { name: "清空筛选" }).click();
  await waitForListTotal(page, tracks.length);

  // Read back from the stored file after a reload.
  mark = t.bridgeLog.length;
  await reloadLibrary(t, tracks.length);
  const read = await waitForCall(t, "read_tag_state", { after: mark });
  assert.deepEqual(read.envelope.data.audioAssignments, expected);
  await row(page, opus.id).getByRole("button", { name: "中文" }).waitFor();
  assert.deepEqual(await rowTags(page, opus.id), ["中文"]);
  for (const copy of copies) assert.deepEqual(await rowTags(page, copy.id), ["吉他", "Live"]);

  // Taken off by hand on one copy: gone from all of them, and stored so.
  mark = t.bridgeLog.length;
  await pickTags(page, copies[2].id, ["Live"]);
  for (const copy of copies) {
    await row(page, copy.id).getByRole("button", { name: "Live" }).waitFor({ state: "detached" });
    assert.deepEqual(await rowTags(page, copy.id), ["吉他"]);
  }
  const afterRemoval = { ...expected, [tagKey(copies[0])]: ["instrument:guitar"] };
  await waitForWrite(t, mark, afterRemoval);
  mark = t.bridgeLog.length;
  await reloadLibrary(t, tracks.length);
  assert.deepEqual(
    (await waitForCall(t, "read_tag_state", { after: mark })).envelope.data.audioAssignments,
    afterRemoval,
  );
  await row(page, copies[0].id).getByRole("button", { name: "吉他" }).waitFor();
  assert.deepEqual(await rowTags(page, copies[0].id), ["吉他"]);
}
