// The online lookup inside the metadata editor against loopback fakes of the music services: the
// search goes out with the track's title, the picked candidate's cover loads and its artist facts
// are looked up by name, and applying writes the cover into the file and saves the fields with
// title and album in Simplified characters, the genre as found.
import { placeFiles, row, setUpLibrary, waitForCall, waitForToast, watchToasts } from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";

export const library = [];

// A 1x1 PNG.
const COVER = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

export async function services() {
  const fake = await startFake((req) => {
    if (req.url.startsWith("/search?")) {
      return {
        json: {
          results: [
            {
              trackName: "愛的歌",
              artistName: "Band",
              collectionName: "電影原聲",
              releaseDate: "2003-05-01T00:00:00Z",
              primaryGenreName: "華語流行",
              trackNumber: 7,
              trackTimeMillis: 61_000,
              artworkUrl100: `${fake.url}/art/100x100bb.png`,
              trackId: 42,
            },
          ],
        },
      };
    }
    if (req.url.startsWith("/ws/2/recording?")) return { json: { recordings: [] } };
    if (req.url.startsWith("/ws/2/artist?")) {
      return { json: { artists: [{ type: "Group", country: "JP" }] } };
    }
    if (req.url === "/art/600x600bb.png") {
      return { text: COVER, headers: { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*" } };
    }
    return undefined;
  });
  return {
    env: { VEDIDED_ITUNES_URL: fake.url, VEDIDED_MUSICBRAINZ_URL: fake.url },
    fake,
    close: () => fake.close(),
  };
}

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, [["tags/tagged.mp3", "song.mp3"]]);
  const tracks = await setUpLibrary(t);
  await watchToasts(page);
  const track = tracks.find((x) => x.format === "mp3");

  await row(page, track.id).click({ button: "right", position: { x: 200, y: 10 } });
  await page.getByRole("menuitem", { name: "查看信息", exact: true }).click();
  const editor = page.getByRole("dialog", { name: "歌曲信息 / 元数据" });
  await editor.getByRole("button", { name: "联网补全元信息" }).click();

  const dialog = page.getByRole("dialog", { name: "联网补全元信息" });
  const queryTitle = await dialog.getByPlaceholder("歌曲名称...").inputValue();
  assert.equal(queryTitle, track.title?.trim() || track.name.replace(/\.[^.]*$/, ""));
  await dialog.getByPlaceholder("艺术家（可选）...").fill("");
  let mark = t.bridgeLog.length;
  await dialog.getByRole("button", { name: "搜索", exact: true }).click();
  const results = dialog.getByTestId("online-results").getByRole("button");
  await results.first().waitFor();
  const search = await waitForCall(t, "search_online_metadata", { after: mark });
  assert.equal(search.args.title, queryTitle);
  assert.equal(search.args.artist, undefined);
  assert.ok(t.services.fake.requests.some((r) => r.url.startsWith("/ws/2/recording?")));
  assert.equal(await results.count(), 1);

  mark = t.bridgeLog.length;
  await results.first().click();
  const preview = dialog.getByRole("region", { name: "选中结果预览" });
  await preview.getByRole("img", { name: "新封面" }).waitFor();
  await preview.getByText("组合/乐队").waitFor();
  const facts = await waitForCall(t, "search_artist_info_by_name", { after: mark });
  assert.deepEqual(facts.args, { artistName: "Band" });

  await dialog.getByRole("button", { name: "预览变更" }).click();
  await dialog.getByRole("img", { name: "新封面" }).waitFor();
  await dialog.getByText(/已勾选 10 个字段将被更新/).waitFor();
  mark = t.bridgeLog.length;
  await dialog.getByRole("button", { name: "确认应用" }).click();
  await dialog.waitFor({ state: "detached" });
  await editor.waitFor({ state: "detached" });

  const download = await waitForCall(t, "download_cover_image", { after: mark });
  assert.equal(download.args.url, `${t.services.fake.url}/art/600x600bb.png`);
  const applied = await waitForCall(t, "apply_cover_art", { after: mark });
  assert.equal(applied.envelope.ok, true, `cover write failed: ${applied.envelope.error}`);
  const saved = await waitForCall(t, "update_track_metadata", { after: mark });
  assert.equal(saved.envelope.ok, true, `save failed: ${saved.envelope.error}`);
  assert.equal(saved.args.title, "爱的歌");
  assert.equal(saved.args.album, "电影原声");
  assert.equal(saved.args.genre, "華語流行");
  assert.equal(saved.args.year, "2003");
  assert.equal(saved.args.trackNumber, 7);
  assert.equal(saved.args.country, "日本");
  assert.equal(saved.args.artistType, "组合/乐队");
  assert.equal(saved.envelope.data.title, "爱的歌");
  await waitForToast(page, "已更新元数据");
  await row(page, saved.envelope.data.id).filter({ hasText: "爱的歌" }).waitFor();

  // The file now holds the downloaded picture.
  const cover = await t.invoke("get_cover_art", { absPath: saved.envelope.data.absPath });
  assert.equal(cover.ok, true, `cover read failed: ${cover.error}`);
  assert.deepEqual(cover.value[0], [...COVER]);
  assert.equal(cover.value[1], "image/png");
}
