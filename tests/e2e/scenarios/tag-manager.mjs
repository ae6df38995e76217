// The tag manager makes a group and its tags, a tag dragged before another keeps its new place,
// the batch tag dialog tags the 30 tracks of a folder at once, and after a reload the stored
// tag-state file and the sidebar's counts still hold every change.
import {
  copiesOf,
  placeFiles,
  reloadLibrary,
  setUpLibrary,
  tagKey,
  waitForCall,
  waitForListTotal,
} from "./lib/library.mjs";
import { chooseOption, selectNamed, shownChoice } from "./lib/select.mjs";

export const library = [];

const FILES = [["tags/tagged.opus", "tagged.opus"], ...copiesOf("tags/tagged.mp3", "batch", 30)];

function manager(page) {
  return page.getByRole("dialog", { name: "标签管理" });
}

/** The tag names of a group card in the manager, in display order. */
function cardTags(page, groupName) {
  return manager(page)
    .getByRole("group", { name: `标签组 ${groupName}` })
    .locator("[data-tag-id] button[title='点击编辑']")
    .evaluateAll((chips) => chips.map((c) => c.textContent));
}

/** Drags with the mouse from the centre of one element to a point of another, in small steps. */
async function drag(page, from, to, side) {
  await to.scrollIntoViewIfNeeded();
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  const x = side === "left" ? b.x + b.width * 0.25 : b.x + b.width * 0.75;
  await page.mouse.move(x, b.y + b.height / 2, { steps: 8 });
  await page.getByTestId("tag-drag-label").waitFor();
  await page.mouse.up();
}

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, FILES);
  const tracks = await setUpLibrary(t);
  const batch = tracks.filter((x) => x.relPath.startsWith("batch/"));
  assert.equal(batch.length, 30);

  // A group and three tags, the last one dragged before the first.
  await page.getByRole("button", { name: "管理", exact: true }).click();
  const dialog = manager(page);
  await dialog.waitFor();
  await dialog.getByLabel("标签组名称").fill("年代");
  await dialog.getByLabel("标签组名称").press("Enter");
  await dialog.getByRole("group", { name: "标签组 年代" }).waitFor();
  assert.equal(await shownChoice(selectNamed(dialog, "目标标签组")), "年代");
  for (const name of ["八十年代", "九十年代", "零零后"]) {
    await dialog.getByLabel("标签名称").fill(name);
    await dialog.getByRole("button", { name: "添加", exact: true }).nth(1).click();
  }
  assert.deepEqual(await cardTags(page, "年代"), ["八十年代", "九十年代", "零零后"]);
  await drag(
    page,
    dialog.getByRole("button", { name: "移动标签 零零后" }),
    dialog.getByRole("button", { name: "八十年代", exact: true }),
    "left",
  );
  assert.deepEqual(await cardTags(page, "年代"), ["零零后", "八十年代", "九十年代"]);
  const mark = t.bridgeLog.length;
  await dialog.getByRole("button", { name: "关闭", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  const stored = await waitForCall(t, "write_tag_state", {
    after: 0,
    match: (e) =>
      e.args.state.tagGroups.some(
        (g) => g.name === "年代" && g.tags.map((x) => x.name).join() === "零零后,八十年代,九十年代",
      ),
  });
  const group = stored.args.state.tagGroups.find((g) => g.name === "年代");
  assert.deepEqual(
    group.tags.map((x) => x.name),
    ["零零后", "八十年代", "九十年代"],
  );
  assert.equal(group.order, 8);
  const eighties = group.tags[1].id;
  assert.ok(eighties.startsWith(group.id + ":tag:"), eighties);

  // The 30 tracks of the folder, on one page, tagged at once.
  await page
    .getByRole("treeitem")
    .filter({ has: page.locator('span[title="batch"]') })
    .click();
  await chooseOption(selectNamed(page, "每页条数"), "50");
  await waitForListTotal(page, 30, 30);
  await page.getByLabel("Select all").check();
  await page.getByTitle("批量打标签", { exact: true }).click();
  const batchDialog = page.getByRole("dialog", { name: "批量打标签（30 首）" });
  await batchDialog.waitFor();
  await batchDialog.getByText("... 还有 0 首").waitFor({ state: "detached" });
  await batchDialog.getByRole("button", { name: "八十年代", exact: true }).click();
  await batchDialog.getByText("已选标签：1 个").waitFor();
  await batchDialog.getByRole("button", { name: "完成", exact: true }).click();
  await batchDialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "八十年代(30)" }).waitFor();
  // The selection is cleared when the dialog closes.
  assert.equal(await page.getByLabel("Select all").isChecked(), false);
  const expected = { [tagKey(batch[0])]: [eighties] };
  await waitForCall(t, "write_tag_state", {
    after: mark,
    match: (e) => JSON.stringify(e.args.state.audioAssignments) === JSON.stringify(expected),
  });

  // Read back after a reload: the file and the sidebar keep both the order and the assignments.
  const before = t.bridgeLog.length;
  await reloadLibrary(t, tracks.length);
  const read = await waitForCall(t, "read_tag_state", { after: before });
  assert.deepEqual(read.envelope.data.audioAssignments, expected);
  assert.deepEqual(
    read.envelope.data.tagGroups.find((g) => g.name === "年代").tags.map((x) => x.name),
    ["零零后", "八十年代", "九十年代"],
  );
  await page.getByRole("button", { name: "八十年代(30)" }).waitFor();
  await page.getByRole("button", { name: "零零后(0)" }).waitFor();
  await page.getByRole("button", { name: "无标签(1)" }).waitFor();
}
