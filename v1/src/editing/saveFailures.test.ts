import { describe, expect, it } from "vitest";
import { runBatchMetadata } from "../library/batchOps";
import { track } from "../library/testTracks.testutil";
import { fileNameOf, pathsLeftOut, refusalMeaning, refusalNotice, unchangedFilesText } from "./saveFailures";

describe("a refused save in the page's words", () => {
  it.each([
    ["save tag failed: the audio would change", "保存会改变它的音频"],
    ["save tag failed: the file's tag holds items that would be lost", "保存会丢失本程序无法保留的标签项"],
    [
      "save tag failed: the file's audio cannot be read to check it: Invalid data found when processing input",
      "无法读取它的音频，不能确认保存后音频不变",
    ],
    ["save tag failed: the file's audio cannot be read to check it", "无法读取它的音频，不能确认保存后音频不变"],
    ["save tag failed: the saved tag would not read back as written", "保存后的标签不能按写入的内容读回"],
    ["save tag failed: the tag's size runs past the end of the file", "它的标签声明的长度超出了文件末尾"],
    [
      "save tag failed: the tag's size reaches the end of the file, leaving no room for audio",
      "它的标签声明的长度一直到文件末尾，后面没有音频",
    ],
    [
      "save tag failed: the file's ID3v2 tag does not start the file, where other readers look for it",
      "它的 ID3v2 标签不在文件开头，其他播放器和标签软件在那里读不到修改",
    ],
    ["save tag failed: the file changed on disk meanwhile", "保存期间它被其他程序改动了"],
    [
      "save tag failed: an MP4 atom of the file claims more bytes than the atom that holds it: free",
      "它的 MP4 结构中有一个块声明的长度超出了包含它的块",
    ],
    ["save tag failed: the Ogg file carries another stream's pages among its own", "它的 Ogg 文件里夹着另一条流的页"],
    ["save tag failed: the file's tags hold too many items: more than 10000", "它的标签项多得异常，保存会耗费过长时间"],
    [
      "save tag failed: the file's tags or atoms nest deeper than its readers follow: more than 1000 levels",
      "它的标签或 MP4 结构嵌套层数异常多，本程序无法安全读取",
    ],
    [
      "save tag failed: the file's tags or atoms nest deeper than its readers follow: a chapter frame whose embedded frames cannot be followed",
      "它的标签或 MP4 结构嵌套层数异常多，本程序无法安全读取",
    ],
    [
      "save tag failed: the MP4 file holds too many atoms: more than 1000000",
      "它的 MP4 结构中的块多得异常，读取会耗费过长时间",
    ],
  ])("%s", (core, meaning) => {
    expect(refusalMeaning(core)).toBe(meaning);
    expect(refusalNotice(core, "/music/A/one.wav")).toBe(`「one.wav」未保存，文件保持原样：${meaning}。`);
  });

  // Texts that are no refusal keep their own words: the neighbouring failures of the same save,
  // a refusal's words outside a save's failure, and the page's own format notice.
  it.each([
    "save tag failed: Permission denied",
    "save tag failed: path leads outside the root folder",
    "save tag failed: No space left on device",
    "the audio would change",
    "rename failed: the audio would change",
    'a file named "renamed.mp3" already exists',
    "read tag failed: x: No format could be determined from the provided file",
    "path not under library root",
    "",
  ])("%j is no refusal", (text) => {
    expect(refusalMeaning(text)).toBeNull();
    expect(refusalNotice(text, "/music/a.mp3")).toBeNull();
  });

  it("names the file by the last part of its path", () => {
    expect(fileNameOf("/music/A/歌 (live).flac")).toBe("歌 (live).flac");
    expect(fileNameOf("C:\\Music\\b.mp3")).toBe("b.mp3");
    expect(fileNameOf("plain.ogg")).toBe("plain.ogg");
  });
});

describe("the batch edit's files left unchanged", () => {
  it.each([
    ["every file back", ["/l/a", "/l/b"], ["/l/a", "/l/b"], []],
    ["none back", ["/l/a", "/l/b"], [], ["/l/a", "/l/b"]],
    ["the middle one left out", ["/l/a", "/l/b", "/l/c"], ["/l/a", "/l/c"], ["/l/b"]],
    ["a path sent twice, back once", ["/l/a", "/l/a", "/l/b"], ["/l/a", "/l/b"], ["/l/a"]],
    ["a path sent twice, back twice", ["/l/a", "/l/a"], ["/l/a", "/l/a"], []],
  ])("%s", (_name, sent, back, left) => {
    expect(
      pathsLeftOut(
        sent,
        back.map((absPath) => ({ absPath })),
      ),
    ).toEqual(left);
  });

  it.each([
    [[], ""],
    [["/l/x/a.wav"], "；1 个文件未修改：a.wav"],
    [["/l/a.wav", "/l/b.aiff", "/l/c.wav"], "；3 个文件未修改：a.wav、b.aiff、c.wav"],
    [["/l/a", "/l/b", "/l/c", "/l/d"], "；4 个文件未修改：a、b、c 等"],
  ])("%j", (paths, text) => {
    expect(unchangedFilesText(paths)).toBe(text);
  });

  it("five files of which three were left out: two counted as updated, three as unchanged by name", async () => {
    const tracks = ["ok1.mp3", "bad1.wav", "ok2.ogg", "bad2.aiff", "bad3.wav"].map((n) => track(n));
    const out = await runBatchMetadata(tracks, "Art", "", async ({ absPaths }) =>
      tracks.filter((t) => absPaths.includes(t.absPath) && t.name.startsWith("ok")),
    );
    expect(out.tracks.map((t) => t.name)).toEqual(["ok1.mp3", "ok2.ogg"]);
    expect(out.unchanged).toEqual(["/lib/bad1.wav", "/lib/bad2.aiff", "/lib/bad3.wav"]);
    expect(out.message).toBe("已更新 2 首歌曲的元数据 (艺术家: Art)；3 个文件未修改：bad1.wav、bad2.aiff、bad3.wav");
  });
});
