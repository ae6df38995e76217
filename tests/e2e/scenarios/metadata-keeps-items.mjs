// An edit from the real metadata editor writes only what the user changed. Files whose tags the
// library shows otherwise than they are stored (a genre "(Hip Hop)", a double space, a correct
// "36°C", Chinese stored as GBK in a Latin-1 frame) show as the reader renders them; a title typed
// into the editor sends the title alone, and every other frame of the file is byte for byte the
// same afterwards. An artist the user empties goes, and nothing else. A tag the save would cut
// short (a zero-size frame mid-tag) is refused and the file left as it was. A save with nothing
// changed leaves the file untouched and says it is saved. A batch edit writes its artist into the
// files that only show it (stored as GBK in a Latin-1 frame and shown repaired, or shown through
// the album artist with no track artist stored), every other frame kept, and leaves a file that
// stores it untouched.
import fs from "node:fs";
import path from "node:path";
import {
  batchEditArtist,
  openMetadataEditor,
  placeFiles,
  setUpLibrary,
  waitForCall,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";
import { framesBut, mpegFrames, storedFrames, v23Frame, v23Tag, v23Text } from "./lib/id3.mjs";

export const library = [];

const FACTS_UNSET = { country: null, artistType: null, artistGender: null };

/** The text of a text frame's body (hex, as storedFrames gives it) in any of its four encodings. */
function frameText(hex) {
  const body = Buffer.from(hex, "hex");
  const text = body.subarray(1);
  switch (body[0]) {
    case 0:
      return text.toString("latin1");
    case 3:
      return text.toString("utf8");
    default: {
      // UTF-16: after its byte-order mark (encoding 1), or big-endian without one (encoding 2).
      const bigEndian = body[0] === 2 || (text[0] === 0xfe && text[1] === 0xff);
      const units = body[0] === 1 ? text.subarray(2) : text;
      return (bigEndian ? Buffer.from(units).swap16() : units).toString("utf16le");
    }
  }
}

export default async function (t) {
  const { assert, page, host } = t;
  const root = host.libraryRoot;
  const audio = mpegFrames(t.fixtures);
  const cover = v23Frame("APIC", Buffer.concat([Buffer.from("\0image/jpeg\0\x03\0", "latin1"), Buffer.alloc(2048, 7)]));
  // `artist` null: no TPE1 frame.
  const mp3 = (artist, genre, middle = []) =>
    Buffer.concat([
      v23Tag([
        v23Text("TIT2", "Title"),
        ...(artist === null ? [] : [v23Text("TPE1", artist)]),
        v23Text("TALB", "Album"),
        v23Text("TRCK", "3/12"),
        ...middle,
        v23Text("TCON", genre),
        v23Text("TYER", "2001"),
        cover,
      ]),
      audio,
    ]);
  const kept = {
    "A/hiphop.mp3": { bytes: mp3("Artist", "(Hip Hop)"), artist: "Artist", genre: "(Hip Hop)" },
    "A/double.mp3": { bytes: mp3("Earth,  Wind & Fire", "Rock"), artist: "Earth, Wind & Fire", genre: "Rock" },
    "A/degrees.mp3": { bytes: mp3("36°C", "Rock"), artist: "36°C", genre: "Rock" },
    "A/zhou.mp3": { bytes: mp3(Buffer.from("d6dcbddcc2d7", "hex"), "Rock"), artist: "周杰伦", genre: "Rock" },
  };
  const zero = mp3("Artist", "(17)", [Buffer.concat([Buffer.from("TCOP", "latin1"), Buffer.alloc(6)])]);
  fs.mkdirSync(path.join(root, "A"), { recursive: true });
  for (const [rel, f] of Object.entries(kept)) fs.writeFileSync(path.join(root, rel), f.bytes);
  fs.writeFileSync(path.join(root, "A/zero.mp3"), zero);
  // For the batch: an artist shown through the album artist alone, and 周杰伦 stored in UTF-16.
  const utf16 = (id, text) =>
    v23Frame(id, Buffer.concat([Buffer.from([1, 0xff, 0xfe]), Buffer.from(text, "utf16le"), Buffer.alloc(2)]));
  fs.mkdirSync(path.join(root, "B"), { recursive: true });
  fs.writeFileSync(path.join(root, "B/album-artist.mp3"), mp3(null, "Rock", [v23Text("TPE2", "ABBA")]));
  fs.writeFileSync(path.join(root, "B/zhou-stored.mp3"), Buffer.concat([v23Tag([utf16("TPE1", "周杰伦")]), audio]));
  placeFiles(t, [["tags/tagged.m4a", "A/untouched.m4a"]]);
  const file = (rel) => path.join(root, rel);

  const tracks = await setUpLibrary(t);
  await watchToasts(page);
  const byRel = new Map(tracks.map((x) => [x.relPath, x]));
  assert.equal(byRel.size, 8, `the scan listed ${[...byRel.keys()].join(", ")}`);

  /** Opens the track's editor, types into `typed` (label to text) and saves; the answered call. */
  const saveFromEditor = async (rel, typed) => {
    const dialog = await openMetadataEditor(page, byRel.get(rel).id);
    for (const [label, text] of Object.entries(typed)) await dialog.getByLabel(label).fill(text);
    const mark = t.bridgeLog.length;
    await dialog.getByRole("button", { name: "保存", exact: true }).click();
    return waitForCall(t, "update_track_metadata", { after: mark });
  };

  // A title typed: the title alone is sent, and every other frame stays as stored.
  for (const [rel, f] of Object.entries(kept)) {
    const track = byRel.get(rel);
    const dialog = await openMetadataEditor(page, track.id);
    assert.equal(await dialog.getByLabel("艺术家").inputValue(), f.artist, `${rel}: the artist shown`);
    assert.equal(await dialog.getByLabel("流派").inputValue(), f.genre, `${rel}: the genre shown`);
    await dialog.getByRole("button", { name: "取消", exact: true }).click();
    await dialog.waitFor({ state: "detached" });

    const saved = await saveFromEditor(rel, { 标题: "新的标题" });
    assert.equal(saved.envelope.ok, true, `${rel}: ${saved.envelope.error}`);
    assert.deepEqual(saved.args, { absPath: track.absPath, title: "新的标题", ...FACTS_UNSET });
    assert.equal(saved.envelope.data.title, "新的标题");
    assert.equal(saved.envelope.data.artist, f.artist);
    assert.equal(saved.envelope.data.genre, f.genre);
    await waitForToast(page, "已更新元数据");
    const before = storedFrames(f.bytes)
      .filter(([id]) => id !== "TIT2")
      .map(([id, body]) => `${id}:${body}`)
      .sort();
    assert.deepEqual(framesBut(file(rel), ["TIT2"]), before, `${rel}: a frame the edit did not name changed`);
  }

  // The artist emptied: it goes, and nothing else does.
  {
    const rel = "A/hiphop.mp3";
    const before = framesBut(file(rel), ["TPE1"]);
    const saved = await saveFromEditor(rel, { 艺术家: "" });
    assert.equal(saved.envelope.ok, true, saved.envelope.error);
    assert.deepEqual(saved.args, { absPath: byRel.get(rel).absPath, artist: "", ...FACTS_UNSET });
    assert.equal(saved.envelope.data.artist, undefined);
    assert.ok(!storedFrames(fs.readFileSync(file(rel))).some(([id]) => id === "TPE1"));
    assert.deepEqual(framesBut(file(rel), ["TPE1"]), before);
  }

  // A tag that the save would cut short: refused, the file as it was, the page says so.
  {
    const saved = await saveFromEditor("A/zero.mp3", { 标题: "不会写入" });
    assert.equal(saved.envelope.ok, false, "a zero-size frame mid-tag was saved");
    await waitForToast(page, "「zero.mp3」未保存，文件保持原样：保存会丢失本程序无法保留的标签项。");
    assert.ok(fs.readFileSync(file("A/zero.mp3")).equals(zero), "the refused file changed");
    const dialog = page.getByRole("dialog", { name: "歌曲信息 / 元数据" });
    await dialog.getByRole("button", { name: "取消", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
  }

  // Nothing changed: no write at all, and the save succeeds.
  {
    const rel = "A/untouched.m4a";
    const bytes = fs.readFileSync(file(rel));
    const { mtimeMs, ino } = fs.statSync(file(rel));
    const saved = await saveFromEditor(rel, {});
    assert.equal(saved.envelope.ok, true, saved.envelope.error);
    assert.deepEqual(saved.args, { absPath: byRel.get(rel).absPath, ...FACTS_UNSET });
    await waitForToast(page, "已更新元数据");
    assert.ok(fs.readFileSync(file(rel)).equals(bytes), "a save with nothing changed wrote the file");
    const after = fs.statSync(file(rel));
    assert.equal(after.mtimeMs, mtimeMs);
    assert.equal(after.ino, ino);
  }

  // The batch: written where the file only shows the value, left alone where it stores it.
  for (const [artist, rels, stores] of [
    ["周杰伦", ["A/zhou.mp3", "B/zhou-stored.mp3"], "B/zhou-stored.mp3"],
    ["ABBA", ["B/album-artist.mp3"], null],
  ]) {
    const before = new Map(rels.map((rel) => [rel, fs.readFileSync(file(rel))]));
    const batch = await batchEditArtist(
      t,
      rels.map((rel) => byRel.get(rel).id),
      artist,
    );
    assert.deepEqual(
      batch.envelope.data.map((r) => [path.relative(root, r.absPath), r.artist]).sort(),
      rels.map((rel) => [rel, artist]).sort(),
    );
    await waitForToast(page, `已更新 ${rels.length} 首歌曲的元数据 (艺术家: ${artist})`);
    for (const rel of rels) {
      const after = fs.readFileSync(file(rel));
      if (rel === stores) {
        assert.ok(after.equals(before.get(rel)), `${rel}: stores the value, and was written`);
        continue;
      }
      const tpe1 = storedFrames(after).find(([id]) => id === "TPE1");
      assert.ok(tpe1, `${rel}: no track artist written`);
      assert.equal(frameText(tpe1[1]), artist, `${rel}: the track artist written`);
      assert.deepEqual(
        framesBut(file(rel), ["TPE1"]),
        storedFrames(before.get(rel))
          .filter(([id]) => id !== "TPE1")
          .map(([id, body]) => `${id}:${body}`)
          .sort(),
        `${rel}: a frame the batch did not name changed`,
      );
    }
  }
}
