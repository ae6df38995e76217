// The AI batch run with "携带歌词内容" on: 25 tracks go out in three calls of 10, 10 and 5 with
// the lyric text of each track that has a side file, read at most six at a time. Opening the
// review pauses the main player; a row's play button plays that track in the dialog's own
// player, which pauses again.
import fs from "node:fs";
import path from "node:path";
import {
  chooseLibraryFolder,
  closeFinishedScanPanel,
  confirmSettings,
  row,
  settingsDialog,
  waitForListTotal,
  waitForScan,
} from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { toneWav, waitForPlaying } from "./lib/player.mjs";
import { chooseOption, selectNamed } from "./lib/select.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];

export async function services() {
  const ai = await startFake((req) => {
    if (req.method !== "POST" || req.url !== "/api/ai/tag") return undefined;
    const { songs } = JSON.parse(req.body);
    return { json: { songs: songs.map((s) => ({ id: s.id, filePath: s.filePath, tags: { 情绪: ["平静"] } })) } };
  });
  return { env: { VEDIDED_AI_SERVICE_URL: ai.url }, ai, close: () => ai.close() };
}

const audioState = (locator) => locator.evaluate((el) => ({ paused: el.paused, time: el.currentTime, src: el.src }));

export default async function (t) {
  const { assert, page, host } = t;
  const dir = path.join(host.libraryRoot, "歌");
  fs.mkdirSync(dir);
  for (let i = 0; i < 25; i++) {
    fs.writeFileSync(path.join(dir, `s${i}.wav`), toneWav(4 + (i % 3)));
    if (i % 2) fs.writeFileSync(path.join(dir, `s${i}.lrc`), `[00:00.00]第${i}首的歌词\n`);
  }

  await t.open();
  const mark = t.bridgeLog.length;
  await chooseLibraryFolder(t);
  await settingsDialog(page).getByRole("switch", { name: "携带歌词内容" }).click();
  await confirmSettings(t);
  const tracks = await waitForScan(t, mark);
  await waitForListTotal(page, 25);
  await closeFinishedScanPanel(page);

  // The main player plays the first track.
  await chooseOption(selectNamed(page, "每页条数"), "50");
  await waitForListTotal(page, 25, 25);
  const first = tracks.find((x) => x.relPath === "歌/s1.wav");
  await row(page, first.id).dblclick();
  const mainAudio = page.locator('[data-testid="player-bar"] audio');
  await waitForPlaying(page);
  // Repeating the one track: a move at its end would read the next track's side file as well.
  const bar = page.getByTestId("player-bar");
  await bar.getByTitle("列表循环", { exact: true }).click();
  await bar.getByTitle("随机播放", { exact: true }).click();
  await bar.getByTitle("单曲循环", { exact: true }).waitFor();

  await page.getByLabel("Select all").check();
  // The side files are read from the media server at most six at a time: the page counts its
  // reads in flight from each fetch call to its answer (a limit of six starts six at once).
  const isLyricRead = (url) => url.pathname.endsWith("/music") && (url.searchParams.get("path") ?? "").endsWith(".lrc");
  let lyricReads = 0;
  page.on("request", (req) => {
    if (isLyricRead(new URL(req.url()))) lyricReads++;
  });
  await page.evaluate(() => {
    const reads = (window.__lyricReads = { inFlight: 0, most: 0 });
    const fetchFn = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const url = new URL(input instanceof Request ? input.url : String(input), location.href);
      if (!url.pathname.endsWith("/music") || !(url.searchParams.get("path") ?? "").endsWith(".lrc")) {
        return fetchFn(input, init);
      }
      reads.most = Math.max(reads.most, ++reads.inFlight);
      const answer = fetchFn(input, init);
      answer.finally(() => reads.inFlight--).catch(() => {});
      return answer;
    };
  });
  await page.getByTitle("AI批量打标签").click();
  const dialog = page.getByRole("dialog", { name: "AI批量打标签" });
  await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 25 / 25 首" }).waitFor();
  assert.equal((await audioState(mainAudio)).paused, true, "the review pauses the main player");

  assert.equal(lyricReads, 25);
  assert.equal((await page.evaluate(() => window.__lyricReads)).most, 6);
  const calls = t.services.ai.requests.filter((r) => r.url === "/api/ai/tag").map((r) => JSON.parse(r.body));
  assert.deepEqual(
    calls.map((c) => c.songs.length),
    [10, 10, 5],
  );
  const sent = calls.flatMap((c) => c.songs);
  for (const s of sent) {
    const i = Number(/s(\d+)\.wav$/.exec(s.filePath)[1]);
    assert.equal(s.lyrics, i % 2 ? `[00:00.00]第${i}首的歌词\n` : null, `lyrics of ${s.filePath}`);
  }

  // A row's play button plays its track in the dialog's player; the round button pauses it.
  const firstSent = tracks.find((x) => x.id === sent[0].id);
  const reviewRow = dialog.locator(`[data-ai-row="${firstSent.id}"]`);
  await reviewRow.getByTitle("播放").click();
  const preview = dialog.getByTestId("ai-preview-player");
  const previewAudio = preview.locator("audio");
  await waitInPage(page, "the review's own player to play", () => {
    const el = document.querySelector('[data-testid="ai-preview-player"] audio');
    return el && !el.paused && el.currentTime > 0;
  });
  const playing = await audioState(previewAudio);
  assert.equal(decodeURIComponent(new URL(playing.src).searchParams.get("path")), firstSent.absPath);
  await reviewRow.getByTitle("暂停").waitFor();
  assert.match(await preview.getAttribute("title"), /^s\d+\.wav · \d:\d\d \/ 0:0\d$/);
  assert.equal((await audioState(mainAudio)).paused, true);
  await preview.getByTitle("暂停").click();
  await reviewRow.getByTitle("播放").waitFor();
  assert.equal((await audioState(previewAudio)).paused, true);
  await dialog.getByRole("button", { name: "取消" }).click();
  await dialog.waitFor({ state: "detached" });
}
