// Saves the tag writer refuses, seen from the page: a single edit of a WAV whose audio the save
// would change, of one whose audio cannot be read to check it and of one whose tag would not read
// back, of a FLAC whose tags hold far more items than any tagger writes, and of an MP3 whose
// chapter frames nest 60,000 deep (which the scan lists without reading), tells in Chinese what
// happened, with the file's name; the editor opens again on what the user typed, and the file is
// byte for byte as it was. A batch edit over five files of which three are refused counts the two
// updated and names the three left unchanged.
import fs from "node:fs";
import path from "node:path";
import {
  batchEditArtist,
  openMetadataEditor,
  placeFiles,
  row,
  setUpLibrary,
  waitForCall,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";

export const library = [];

// --- odd files made from the committed fixtures ------------------------------------------------

/** A RIFF chunk's head: its id and the size it states (little-endian), which need not be its length. */
function chunk(id, size) {
  const head = Buffer.alloc(8);
  head.write(id, 0, "latin1");
  head.writeUInt32LE(size, 4);
  return head;
}

/** The body of the first top-level chunk `id` of a RIFF file. */
function chunkBody(bytes, id) {
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 4);
    if (bytes.toString("latin1", at, at + 4) === id) return bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error(`no chunk ${id}`);
}

/** A WAV as a recorder that never finished its header leaves it: data size 0, samples after it. */
function unfinishedWav(wav) {
  const fmt = chunkBody(wav, "fmt ");
  const data = chunkBody(wav, "data");
  return Buffer.concat([chunk("RIFF", 8), Buffer.from("WAVE"), chunk("fmt ", fmt.length), fmt, chunk("data", 0), data]);
}

/** A WAV stopped before its first sample: the data chunk's head cut after 6 of its 8 bytes. */
function wavCutInItsDataHead(wav) {
  const fmt = chunkBody(wav, "fmt ");
  const body = Buffer.concat([Buffer.from("WAVE"), chunk("fmt ", fmt.length), fmt, chunk("data", 8000).subarray(0, 6)]);
  return Buffer.concat([chunk("RIFF", body.length), body]);
}

/** A RIFF of 40 bytes that declares 1,080: a 2-byte "id3 " chunk, then junk. */
function riffDeclaringMore() {
  const head = Buffer.concat([chunk("RIFF", 1080), Buffer.from("WAVE"), chunk("id3 ", 2), Buffer.from("ab")]);
  return Buffer.concat([head, Buffer.alloc(40 - head.length, "z")]);
}

/** A FLAC metadata block's head: last flag, type, 24-bit length. */
function flacBlockHead(type, length, last) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(((last ? 0x80 : 0) | type) * 0x1000000 + length);
  return head;
}

/** The FLAC's stream information and audio with one Vorbis comment block of `count` comments "A=b". */
function flacOfManyComments(flac, count) {
  let streamInfo;
  let at = 4;
  for (let last = false; !last;) {
    const head = flac.readUInt32BE(at);
    const length = head & 0xffffff;
    if (((head >>> 24) & 0x7f) === 0) streamInfo = flac.subarray(at + 4, at + 4 + length);
    last = head >>> 31 === 1;
    at += 4 + length;
  }
  const comment = Buffer.alloc(4 + 3);
  comment.writeUInt32LE(3, 0);
  comment.write("A=b", 4, "latin1");
  const counts = Buffer.alloc(4 + 6 + 4);
  counts.writeUInt32LE(6, 0);
  counts.write("vendor", 4, "latin1");
  counts.writeUInt32LE(count, 10);
  const comments = Buffer.concat([counts, ...Array(count).fill(comment)]);
  return Buffer.concat([
    Buffer.from("fLaC"),
    flacBlockHead(0, streamInfo.length, false),
    streamInfo,
    flacBlockHead(4, comments.length, true),
    comments,
    flac.subarray(at),
  ]);
}

/** Seven bits a byte, as ID3v2 states its sizes. */
function synchsafe(n) {
  return Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);
}

/**
 * The MP3's audio behind an ID3v2.4 tag whose chapter frames nest `levels` deep, each embedding
 * the next, the title "Deep" at the bottom: a reader that parses them by recursing runs out of stack.
 */
function mp3OfNestedChapters(mp3, levels) {
  const tagEnd = 10 + ((mp3[6] << 21) | (mp3[7] << 14) | (mp3[8] << 7) | mp3[9]);
  const title = Buffer.concat([Buffer.from("TIT2"), synchsafe(5), Buffer.alloc(2), Buffer.from("\0Deep", "latin1")]);
  const fields = Buffer.concat([Buffer.from("c\0", "latin1"), Buffer.alloc(16)]);
  const heads = [];
  for (let i = 0; i < levels; i++) {
    const inside = (levels - 1 - i) * (10 + fields.length) + title.length;
    heads.push(Buffer.concat([Buffer.from("CHAP"), synchsafe(fields.length + inside), Buffer.alloc(2), fields]));
  }
  const body = Buffer.concat([...heads, title]);
  return Buffer.concat([Buffer.from("ID3\x04\0\0", "latin1"), synchsafe(body.length), body, mp3.subarray(tagEnd)]);
}

// -------------------------------------------------------------------------------------------------

const name = (p) => path.basename(p);

export default async function (t) {
  const { assert, page, host } = t;
  const root = host.libraryRoot;
  placeFiles(t, [
    ["tags/tagged.mp3", "A/ok-one.mp3"],
    ["tags/tagged.ogg", "A/ok-two.ogg"],
  ]);
  const wav = fs.readFileSync(path.join(t.fixtures, "tags", "tagged.wav"));
  const odd = {
    "A/unfinished.wav": unfinishedWav(wav),
    "A/cut short.wav": wavCutInItsDataHead(wav),
    "A/declares more.wav": riffDeclaringMore(),
  };
  const manyItems = {
    "A/many comments.flac": flacOfManyComments(fs.readFileSync(path.join(t.fixtures, "tags", "tagged.flac")), 12000),
    "A/deep chapters.mp3": mp3OfNestedChapters(fs.readFileSync(path.join(t.fixtures, "tags", "tagged.mp3")), 60000),
  };
  for (const [rel, bytes] of Object.entries(manyItems)) fs.writeFileSync(path.join(root, rel), bytes);
  for (const [rel, bytes] of Object.entries(odd)) fs.writeFileSync(path.join(root, rel), bytes);
  const unchanged = () => {
    for (const [rel, bytes] of Object.entries({ ...odd, ...manyItems })) {
      assert.ok(fs.readFileSync(path.join(root, rel)).equals(bytes), `${rel} changed`);
    }
  };

  const tracks = await setUpLibrary(t);
  assert.equal(tracks.length, 7, `the scan listed ${tracks.map((x) => x.relPath).join(", ")}`);
  await watchToasts(page);
  const byRel = new Map(tracks.map((x) => [x.relPath, x]));

  // A single edit, refused: the meaning in the page's words, the file named, the typed values back.
  const refusals = [
    ["A/unfinished.wav", "save tag failed: the audio would change", "保存会改变它的音频"],
    [
      "A/cut short.wav",
      "save tag failed: the file's audio cannot be read to check it",
      "无法读取它的音频，不能确认保存后音频不变",
    ],
    [
      "A/declares more.wav",
      "save tag failed: the saved tag would not read back as written",
      "保存后的标签不能按写入的内容读回",
    ],
    [
      "A/many comments.flac",
      "save tag failed: the file's tags hold too many items",
      "它的标签项多得异常，保存会耗费过长时间",
    ],
    [
      "A/deep chapters.mp3",
      "save tag failed: the file's tags or atoms nest deeper than its readers follow",
      "它的标签或 MP4 结构嵌套层数异常多，本程序无法安全读取",
    ],
  ];
  for (const [rel, core, meaning] of refusals) {
    const track = byRel.get(rel);
    let dialog = await openMetadataEditor(page, track.id);
    await dialog.getByLabel("标题").fill("不会写入的标题");
    await dialog.getByLabel("年份").fill("1999");
    const mark = t.bridgeLog.length;
    await dialog.getByRole("button", { name: "保存", exact: true }).click();
    const refused = await waitForCall(t, "update_track_metadata", { after: mark });
    assert.equal(refused.envelope.ok, false, `${rel} was saved`);
    assert.ok(refused.envelope.error.startsWith(core), `${rel}: ${refused.envelope.error}`);
    const notice = `「${name(rel)}」未保存，文件保持原样：${meaning}。`;
    await waitForToast(page, notice);
    dialog = page.getByRole("dialog", { name: "歌曲信息 / 元数据" });
    await dialog.getByRole("alert").filter({ hasText: notice }).waitFor();
    assert.equal(await dialog.getByLabel("标题").inputValue(), "不会写入的标题");
    assert.equal(await dialog.getByLabel("年份").inputValue(), "1999");
    assert.equal(await dialog.getByLabel("文件名").inputValue(), name(rel));
    unchanged();
    assert.ok(!(await row(page, track.id).textContent()).includes("不会写入的标题"));

    // Cancelling gives the edit up: the editor opens on the record again.
    await dialog.getByRole("button", { name: "取消", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    dialog = await openMetadataEditor(page, track.id);
    assert.equal(await dialog.getByLabel("标题").inputValue(), track.title ?? "");
    assert.equal(await dialog.getByRole("alert").count(), 0);
    await dialog.getByRole("button", { name: "取消", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
  }

  // The batch edit over the two ordinary files and the three WAVs: two updated, three left
  // unchanged and named.
  const five = tracks.filter((x) => !(x.relPath in manyItems));
  const batch = await batchEditArtist(
    t,
    five.map((x) => x.id),
    "批量歌手",
  );
  const back = new Set(batch.envelope.data.map((r) => r.absPath));
  assert.deepEqual([...back].map((p) => path.relative(root, p)).sort(), ["A/ok-one.mp3", "A/ok-two.ogg"]);
  const leftOut = batch.args.absPaths.filter((p) => !back.has(p));
  assert.deepEqual(leftOut.map((p) => path.relative(root, p)).sort(), Object.keys(odd).sort());
  await waitForToast(
    page,
    `已更新 2 首歌曲的元数据 (艺术家: 批量歌手)；3 个文件未修改：${leftOut.map(name).join("、")}`,
  );
  unchanged();
  for (const record of batch.envelope.data) {
    assert.equal(record.artist, "批量歌手");
    await row(page, record.id).filter({ hasText: "批量歌手" }).waitFor();
  }
}
