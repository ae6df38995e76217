// What a failed tag save tells the user: a save the core refused (it left the file as it was)
// said in the page's words with the file's name, and the batch edit's count of the files it left
// unchanged. The core's own texts are matched; a failure that is no refusal keeps its text.

/** The core's prefix of a tag save's failure, which a refusal's text follows. */
const SAVE_FAILED = "save tag failed: ";

/**
 * The tag writer's refusals, each with what it means for the user. The writer checks the new
 * bytes before it writes any, so a refused file is byte for byte as it was.
 */
const REFUSALS: readonly (readonly [core: string, meaning: string])[] = [
  ["the audio would change", "保存会改变它的音频"],
  ["the file's tag holds items that would be lost", "保存会丢失本程序无法保留的标签项"],
  ["the file's audio cannot be read to check it", "无法读取它的音频，不能确认保存后音频不变"],
  ["the saved tag would not read back as written", "保存后的标签不能按写入的内容读回"],
  ["the tag's size runs past the end of the file", "它的标签声明的长度超出了文件末尾"],
  [
    "the tag's size reaches the end of the file, leaving no room for audio",
    "它的标签声明的长度一直到文件末尾，后面没有音频",
  ],
  [
    "the file's ID3v2 tag does not start the file, where other readers look for it",
    "它的 ID3v2 标签不在文件开头，其他播放器和标签软件在那里读不到修改",
  ],
  ["the file changed on disk meanwhile", "保存期间它被其他程序改动了"],
  [
    "an MP4 atom of the file claims more bytes than the atom that holds it",
    "它的 MP4 结构中有一个块声明的长度超出了包含它的块",
  ],
  ["the Ogg file carries another stream's pages among its own", "它的 Ogg 文件里夹着另一条流的页"],
  ["the file's tags hold too many items", "它的标签项多得异常，保存会耗费过长时间"],
];

/** How long a refusal's notice stays: it names a file and a reason, which takes a while to read. */
export const REFUSAL_TOAST_MS = 8000;

/** The meaning of a refused save for the user, or null when `message` is no refusal of the core. */
export function refusalMeaning(message: string): string | null {
  const at = message.indexOf(SAVE_FAILED);
  if (at < 0) return null;
  const reason = message.slice(at + SAVE_FAILED.length);
  const found = REFUSALS.find(([core]) => reason.startsWith(core));
  return found ? found[1] : null;
}

/** The last part of a path ('/' or '\' separated), which is the file's name. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

/** The notice of a refused save of the file at `absPath`, or null when `message` is no refusal. */
export function refusalNotice(message: string, absPath: string): string | null {
  const meaning = refusalMeaning(message);
  return meaning === null ? null : `「${fileNameOf(absPath)}」未保存，文件保持原样：${meaning}。`;
}

/** What is said of a new cover that is not in the file, beside fields that were saved. */
export function coverNotWrittenText(failure: string): string {
  return `新封面未写入：${refusalMeaning(failure) ?? failure}`;
}

/**
 * The notice of an apply whose only change was a new cover that is not in the file at `absPath`:
 * the refusal's notice for a write the core refused, else the failure (a download that failed, a
 * file without a primary tag), which wrote nothing either.
 */
export function coverFailureNotice(failure: string, absPath: string): string {
  return (
    refusalNotice(failure, absPath) ??
    `「${fileNameOf(absPath)}」未保存，文件保持原样：${coverNotWrittenText(failure)}。`
  );
}

/** How many names of unchanged files the batch's toast lists before it says "等". */
const NAMES_SHOWN = 3;

/**
 * The paths of `sent` that the batch reply has no record for, in the order sent: the files the
 * edit left out. The reply holds one record per handled entry, its `absPath` the path as sent.
 */
export function pathsLeftOut(sent: readonly string[], returned: readonly { absPath: string }[]): string[] {
  const back = new Map<string, number>();
  for (const r of returned) back.set(r.absPath, (back.get(r.absPath) ?? 0) + 1);
  return sent.filter((p) => {
    const n = back.get(p) ?? 0;
    if (n > 0) back.set(p, n - 1);
    return n === 0;
  });
}

/** The addition to the batch's toast for the files it left unchanged; empty when there are none. */
export function unchangedFilesText(paths: readonly string[]): string {
  if (paths.length === 0) return "";
  const names = paths.slice(0, NAMES_SHOWN).map(fileNameOf).join("、");
  const more = paths.length > NAMES_SHOWN ? " 等" : "";
  return `；${paths.length} 个文件未修改：${names}${more}`;
}
