// Lyric side files: byte decoding (BOM, UTF-8 or GBK), LRC parsing and the side-file path.

export interface LyricLine {
  /** Seconds from the start of the track as shown. */
  time: number;
  text: string;
}

export interface LrcParseResult {
  lines: LyricLine[];
  offsetSeconds: number;
}

/** `path` with its last extension replaced by ".lrc", or ".lrc" appended when it has none. */
export function lyricSidePath(path: string): string {
  const m = /\.[^./\\]+$/.exec(path);
  return (m ? path.slice(0, m.index) : path) + ".lrc";
}

function cjkScore(text: string): number {
  let score = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0xf900 && c <= 0xfaff)) score += 10;
    else if (c === 0xfffd) score -= 100;
  }
  return score;
}

function gbkDecoder(): TextDecoder | null {
  try {
    return new TextDecoder("gbk");
  } catch {
    return null;
  }
}

/**
 * Decodes lyric file bytes: a byte-order mark decides (UTF-16LE, UTF-16BE, UTF-8); bytes that are
 * valid UTF-8 are read as UTF-8; otherwise the GBK reading wins only when it scores strictly higher
 * than the UTF-8 reading. Never fails.
 *
 * The validity check comes first because the GBK decoder reads almost any UTF-8 Chinese text
 * without an error and, taking two bytes per character instead of three, finds more Chinese
 * characters in it than the UTF-8 reading: by score alone UTF-8 Chinese lyrics would come out
 * garbled.
 */
export function decodeLyricBytes(input: Uint8Array | ArrayBuffer): string {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe)
    return new TextDecoder("utf-16le").decode(bytes.subarray(2));
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff)
    return new TextDecoder("utf-16be").decode(bytes.subarray(2));
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    return new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes.subarray(3));
  }
  try {
    return new TextDecoder("utf-8", { ignoreBOM: true, fatal: true }).decode(bytes);
  } catch {
    // Not valid UTF-8: weigh the lenient UTF-8 reading against the GBK one.
  }
  const utf8 = new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
  const gbk = gbkDecoder()?.decode(bytes);
  if (gbk !== undefined && cjkScore(gbk) > cjkScore(utf8)) return gbk;
  return utf8;
}

const TIME = /^(\d{1,3}):(\d{1,2})(?:\.(\d{1,3}))?$/;

/** Seconds of a stamp's inside ("01:02.5"), or null when it is not a time. */
export function parseLrcTime(stamp: string): number | null {
  const m = TIME.exec(stamp);
  if (!m) return null;
  const fraction = m[3] ? Number(m[3].padEnd(3, "0")) / 1000 : 0;
  return Number(m[1]) * 60 + Number(m[2]) + fraction;
}

const OFFSET = /^\[offset:([+-]?\d+)\]\s*$/i;
const STAMP = /^\[([0-9:.]+)\]/;

/** Parses LRC text into lines sorted by time (stable) and the file's offset. */
export function parseLrc(text: string): LrcParseResult {
  const lines: LyricLine[] = [];
  let offsetSeconds = 0;
  for (const raw of text.replace(/\r\n?/g, "\n").split("\n")) {
    const line = raw.trimEnd();
    if (!line) continue;
    const offset = OFFSET.exec(line);
    if (offset) {
      offsetSeconds = Number(offset[1]) / 1000;
      continue;
    }
    const stamps: string[] = [];
    let rest = line;
    for (let m = STAMP.exec(rest); m; m = STAMP.exec(rest)) {
      stamps.push(m[1]);
      rest = rest.slice(m[0].length);
    }
    if (stamps.length === 0) continue;
    const words = rest.trim();
    for (const stamp of stamps) {
      const time = parseLrcTime(stamp);
      if (time !== null) lines.push({ time, text: words });
    }
  }
  lines.sort((a, b) => a.time - b.time);
  return { lines, offsetSeconds };
}

/**
 * The lines a loaded lyric file shows: stamped lines moved by the offset (never below 0) with blank
 * ones dropped, or, for a file without any timed line, its non-blank lines at time 0.
 */
export function lyricLinesFromText(text: string): LyricLine[] {
  const { lines, offsetSeconds } = parseLrc(text);
  if (lines.length > 0) {
    return lines
      .map((l) => ({ time: Math.max(0, l.time + offsetSeconds), text: l.text }))
      .filter((l) => l.text.trim() !== "");
  }
  return text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .map((l) => ({ time: 0, text: l }));
}
