// The online lookup's apply when the new cover does not get into the file, against loopback fakes
// of the music services. With the cover ticked alone: on a file whose cover write the core refuses
// (a zero-size frame mid-tag) and on one whose cover the art server refuses the core's download
// (while it serves the page's preview), the user is told that nothing was saved, the editor opens
// again with the notice, no field save is sent and the file is byte for byte as it was. With a
// field ticked too, the field is saved and the toast says the cover was not written.
import fs from "node:fs";
import path from "node:path";
import { openMetadataEditor, setUpLibrary, waitForCall, waitForToast, watchToasts } from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { mpegFrames, v23Frame, v23Tag, v23Text } from "./lib/id3.mjs";

export const library = [];

// A 1x1 PNG.
const COVER = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

export async function services() {
  // Whether the art server refuses a download that is not the page's (the page's image request is
  // a cross-origin one and names its origin; the core's names none).
  const art = { refuseCore: false };
  const fake = await startFake((req) => {
    if (req.url.startsWith("/search?")) {
      return {
        json: {
          results: [
            {
              trackName: "Found Title",
              artistName: "Band",
              collectionName: "Found Album",
              trackTimeMillis: 61_000,
              artworkUrl100: `${fake.url}/art/100x100bb.png`,
              trackId: 42,
            },
          ],
        },
      };
    }
    if (req.url.startsWith("/ws/2/recording?")) return { json: { recordings: [] } };
    if (req.url.startsWith("/ws/2/artist?")) return { json: { artists: [] } };
    if (req.url === "/art/600x600bb.png") {
      if (art.refuseCore && !req.headers.origin) return { status: 403, text: "forbidden" };
      return { text: COVER, headers: { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*" } };
    }
    return undefined;
  });
  return {
    env: { VEDIDED_ITUNES_URL: fake.url, VEDIDED_MUSICBRAINZ_URL: fake.url },
    fake,
    art,
    close: () => fake.close(),
  };
}

export default async function (t) {
  const { assert, page, host } = t;
  const root = host.libraryRoot;
  const audio = mpegFrames(t.fixtures);
  const mp3 = (middle = []) =>
    Buffer.concat([
      v23Tag([
        v23Text("TIT2", "Title"),
        v23Text("TPE1", "Artist"),
        v23Text("TALB", "Album"),
        ...middle,
        v23Text("TCON", "Rock"),
        v23Text("TYER", "2001"),
      ]),
      audio,
    ]);
  const bytes = {
    "A/zero.mp3": mp3([Buffer.concat([Buffer.from("TCOP", "latin1"), Buffer.alloc(6)])]),
    "A/plain.mp3": mp3(),
    "A/other.mp3": mp3(),
  };
  fs.mkdirSync(path.join(root, "A"), { recursive: true });
  for (const [rel, b] of Object.entries(bytes)) fs.writeFileSync(path.join(root, rel), b);
  const file = (rel) => path.join(root, rel);

  const tracks = await setUpLibrary(t);
  await watchToasts(page);
  const byRel = new Map(tracks.map((x) => [x.relPath, x]));

  /** Applies the found result with the cover ticked and, when `withTitle`, the title; the call mark before it. */
  const applyFound = async (rel, withTitle = false) => {
    const editor = await openMetadataEditor(page, byRel.get(rel).id);
    await editor.getByRole("button", { name: "联网补全元信息" }).click();
    const online = page.getByRole("dialog", { name: "联网补全元信息" });
    await online.getByRole("button", { name: "搜索", exact: true }).click();
    await online.getByTestId("online-results").getByRole("button").first().click();
    await online.getByRole("region", { name: "选中结果预览" }).getByRole("img", { name: "新封面" }).waitFor();
    await online.getByRole("button", { name: "预览变更" }).click();
    await online.getByRole("button", { name: "全不选" }).click();
    await online.getByRole("checkbox", { name: "新封面" }).first().check();
    if (withTitle) await online.getByTestId("online-change-rows").getByRole("checkbox", { name: "标题" }).check();
    const mark = t.bridgeLog.length;
    await online.getByRole("button", { name: "确认应用" }).click();
    await online.waitFor({ state: "detached" });
    return mark;
  };
  const calledSince = (mark, cmd) => t.bridgeLog.slice(mark).some((e) => e.cmd === cmd);
  /** The editor, opened again on the apply's outcome, shows `notice`; closes it. */
  const editorShows = async (notice) => {
    const editor = page.getByRole("dialog", { name: "歌曲信息 / 元数据" });
    await editor.getByRole("alert").filter({ hasText: notice }).waitFor();
    await editor.getByRole("button", { name: "取消", exact: true }).click();
    await editor.waitFor({ state: "detached" });
  };

  // The core refuses the cover: the apply's outcome is the refusal.
  {
    const mark = await applyFound("A/zero.mp3");
    const applied = await waitForCall(t, "apply_cover_art", { after: mark });
    assert.equal(applied.envelope.ok, false, "the cover was written into a file with a zero-size frame");
    const notice = "「zero.mp3」未保存，文件保持原样：保存会丢失本程序无法保留的标签项。";
    await waitForToast(page, notice);
    await editorShows(notice);
    assert.ok(!calledSince(mark, "update_track_metadata"), "a field save was sent for a cover-only apply");
    assert.ok(fs.readFileSync(file("A/zero.mp3")).equals(bytes["A/zero.mp3"]), "the refused file changed");
  }

  // The art server refuses the core's download, after it served the page's preview.
  t.services.art.refuseCore = true;
  {
    const mark = await applyFound("A/plain.mp3");
    const download = await waitForCall(t, "download_cover_image", { after: mark });
    assert.equal(download.envelope.ok, false, "the core's download was not refused");
    assert.match(download.envelope.error, /^下载封面失败: HTTP 403/);
    const notice = `「plain.mp3」未保存，文件保持原样：新封面未写入：${download.envelope.error}。`;
    await waitForToast(page, notice);
    await editorShows(notice);
    assert.ok(!calledSince(mark, "apply_cover_art"), "a cover that was not downloaded was written");
    assert.ok(!calledSince(mark, "update_track_metadata"), "a field save was sent for a cover-only apply");
    assert.ok(fs.readFileSync(file("A/plain.mp3")).equals(bytes["A/plain.mp3"]), "the file changed");
  }

  // A field ticked beside the cover: the field is saved, and the toast says the cover is not in.
  {
    const mark = await applyFound("A/other.mp3", true);
    const download = await waitForCall(t, "download_cover_image", { after: mark });
    assert.equal(download.envelope.ok, false);
    const saved = await waitForCall(t, "update_track_metadata", { after: mark });
    assert.equal(saved.envelope.ok, true, saved.envelope.error);
    assert.equal(saved.args.title, "Found Title");
    await waitForToast(page, `已更新元数据；新封面未写入：${download.envelope.error}`);
    const cover = await t.invoke("get_cover_art", { absPath: saved.envelope.data.absPath });
    assert.equal(cover.ok, true, cover.error);
    assert.equal(cover.value, null, "a cover got into the file");
  }
}
