// The full-window player on a track with a side lyric: the active line follows the position
// (paused and seeked to each line), the queue tab lists the queue and removes an entry, the
// history tab lists what played.
import fs from "node:fs";
import path from "node:path";
import { placeFiles, setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { folderItem, openPlayerView, pauseWith, seekAudio, toneWav } from "./lib/player.mjs";

export const library = [];

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, [
    ["tags/tagged.wav", "sung/1.wav"],
    ["tags/tagged.ogg", "sung/2.ogg"],
  ]);
  fs.writeFileSync(path.join(host.libraryRoot, "sung", "song.wav"), toneWav(20));
  fs.writeFileSync(
    path.join(host.libraryRoot, "sung", "song.lrc"),
    "[ti:Song]\n[00:00.00]line zero\n[00:01.50]line one\n[00:03.00]line two\n",
  );
  const tracks = await setUpLibrary(t);
  await folderItem(page, "sung").click();
  await waitForListTotal(page, 3, 3);
  // The player view on a track with a side lyric: the active line follows the position.
  const song = tracks.find((x) => x.relPath === "sung/song.wav");
  const view = await openPlayerView(page, song.id);
  await view.getByTestId("player-view-title").filter({ hasText: "song" }).waitFor();
  const lines = view.getByTestId("lyric-lines");
  await pauseWith(page, view);
  await seekAudio(page, 0.5);
  await lines.locator('[data-active="true"]').filter({ hasText: "line zero" }).waitFor();
  await seekAudio(page, 2);
  await lines.locator('[data-active="true"]').filter({ hasText: "line one" }).waitFor();
  assert.equal(await lines.getByText("Song").count(), 0);

  // The queue tab lists the queue; removing an entry that is not playing leaves the player on.
  await view.getByRole("tab", { name: "播放队列" }).click();
  const queue = view.getByTestId("queue-list");
  const queued = await queue.locator("[data-queue-id]").count();
  assert.equal(queued, 3);
  const other = queue.locator(`[data-queue-id]:not([data-queue-id="${song.id}"])`).first();
  await other.hover();
  await other.getByTitle("从列表中移除").click();
  await page.waitForFunction(
    ([n]) => document.querySelectorAll('[data-testid="queue-list"] [data-queue-id]').length === n,
    [queued - 1],
  );
  await view.getByRole("tab", { name: "播放历史" }).click();
  assert.equal(await view.getByTestId("history-list").locator("[data-queue-id]").count(), 1);
  await view.getByTitle("收起播放器").click();
  await view.waitFor({ state: "detached" });
}
