// The lyric search of the player view against loopback fakes of the lyric services: the dialog
// searches with the track's title, lists the candidates near the track's duration, previews a
// pick next to the track, and adopting it writes the track's side file and shows its lines.
import fs from "node:fs";
import path from "node:path";
import { setUpLibrary, waitForListTotal, waitForToast, watchToasts } from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { folderItem, openPlayerView, toneWav } from "./lib/player.mjs";

export const library = [];

const ONLINE_LRC = "[00:00.00]online zero\n[00:02.00]online one";

export async function services() {
  const lyrics = await startFake((req) => {
    if (req.method === "POST" && req.url === "/api/search/get/web") {
      return {
        json: {
          result: {
            songs: [{ id: 7, name: "song", artists: [{ name: "Band" }], album: { name: "Album" }, duration: 20_000 }],
          },
        },
      };
    }
    if (req.url === "/api/song/lyric?id=7&lv=1&tv=-1") return { json: { lrc: { lyric: ONLINE_LRC } } };
    if (req.url.startsWith("/api/search?")) {
      // Too long for the track: the command's and the page's duration filters both drop it.
      return {
        json: [
          {
            id: 9,
            name: "song",
            trackName: "song",
            artistName: "Other",
            albumName: "",
            duration: 90,
            instrumental: false,
            plainLyrics: "x",
            syncedLyrics: null,
          },
        ],
      };
    }
    return undefined;
  });
  return {
    env: { VEDIDED_NETEASE_URL: lyrics.url, VEDIDED_LRCLIB_URL: lyrics.url },
    lyrics,
    close: () => lyrics.close(),
  };
}

export default async function (t) {
  const { assert, page, host } = t;
  fs.mkdirSync(path.join(host.libraryRoot, "sung"));
  const audio = path.join(host.libraryRoot, "sung", "song.wav");
  fs.writeFileSync(audio, toneWav(20));
  const tracks = await setUpLibrary(t);
  await folderItem(page, "sung").click();
  await waitForListTotal(page, 1, 1);
  const view = await openPlayerView(page, tracks[0].id);
  await view.getByText("暂无歌词").waitFor();
  await view.getByRole("button", { name: "搜索网络歌词" }).click();

  const dialog = page.getByRole("dialog", { name: "搜索网络歌词" });
  assert.equal(await dialog.getByPlaceholder("歌曲名称...").inputValue(), "song");
  await dialog.getByRole("button", { name: "搜索", exact: true }).click();
  const candidates = dialog.getByTestId("lyric-candidates").locator("li");
  await candidates.first().waitFor();
  assert.equal(await candidates.count(), 1);
  assert.match(await candidates.first().textContent(), /Band/);

  const search = t.services.lyrics.requests.find((r) => r.url === "/api/search/get/web");
  assert.equal(search.body, "s=song&type=1&limit=10&offset=0");
  assert.equal(search.headers.referer, t.services.lyrics.url);

  await candidates.first().getByRole("checkbox").check();
  await dialog.getByRole("button", { name: "预览选中歌词 (1)" }).click();
  const preview = view.getByTestId("lyric-preview");
  await preview.getByText("online zero").waitFor();
  // The toast shows for a few seconds only: recorded as it comes.
  await watchToasts(page);
  await preview.getByRole("button", { name: "采纳" }).click();
  await waitForToast(page, "歌词已保存到曲库");

  const saved = fs.readFileSync(path.join(host.libraryRoot, "sung", "song.lrc"), "utf8");
  assert.equal(saved.replace(/^\uFEFF/, ""), ONLINE_LRC);
  await view.getByTestId("lyric-lines").getByText("online one").waitFor();
  assert.equal(await preview.count(), 0);
}
