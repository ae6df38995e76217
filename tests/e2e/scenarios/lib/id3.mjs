// ID3v2.3 tags as other taggers write them, for scenarios that edit such files, and the frames of
// a file's head ID3v2 tag as stored, to check what an edit left of them.
import fs from "node:fs";
import path from "node:path";

const be32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n);
  return b;
};

/** An ID3v2.3 frame of `body` (a Buffer), its size stated plainly, no flags. */
export function v23Frame(id, body) {
  return Buffer.concat([Buffer.from(id, "latin1"), be32(body.length), Buffer.alloc(2), body]);
}

/** A Latin-1 text frame holding the bytes `bytes` (a Buffer) or the Latin-1 text `text`. */
export function v23Text(id, text) {
  return v23Frame(id, Buffer.concat([Buffer.alloc(1), Buffer.isBuffer(text) ? text : Buffer.from(text, "latin1")]));
}

/** A whole ID3v2.3 tag of `frames`, with 256 bytes of padding. */
export function v23Tag(frames) {
  const body = Buffer.concat([...frames, Buffer.alloc(256)]);
  const size = [21, 14, 7, 0].map((s) => (body.length >> s) & 0x7f);
  return Buffer.concat([Buffer.from("ID3\x03\x00\x00", "latin1"), Buffer.from(size), body]);
}

/** The MPEG frames of the committed tagged.mp3, without its tag. */
export function mpegFrames(fixtures) {
  const mp3 = fs.readFileSync(path.join(fixtures, "tags", "tagged.mp3"));
  return mp3.subarray(10 + ((mp3[6] << 21) | (mp3[7] << 14) | (mp3[8] << 7) | mp3[9]));
}

/**
 * The frames of the ID3v2 tag that starts `bytes`, as [id, body] in their order: every frame,
 * those after a zero-size frame too; a text frame without its terminating zeros (writers differ in
 * those alone) and the year of version 2.3 (TYER) under the date frame of 2.4 (TDRC).
 */
export function storedFrames(bytes) {
  if (bytes.toString("latin1", 0, 3) !== "ID3") return [];
  const v4 = bytes[3] === 4;
  const synchsafe = (at) => (bytes[at] << 21) | (bytes[at + 1] << 14) | (bytes[at + 2] << 7) | bytes[at + 3];
  const end = 10 + synchsafe(6);
  const out = [];
  for (let at = 10; at + 10 <= end && /^[A-Z0-9]{4}$/.test(bytes.toString("latin1", at, at + 4));) {
    let id = bytes.toString("latin1", at, at + 4);
    const size = v4 ? synchsafe(at + 4) : bytes.readUInt32BE(at + 4);
    let body = bytes.subarray(at + 10, at + 10 + size);
    if (id === "TYER") id = "TDRC";
    if (id.startsWith("T") && id !== "TXXX") {
      const unit = body[0] === 1 || body[0] === 2 ? 2 : 1;
      while (body.length > unit && body.subarray(body.length - unit).every((b) => b === 0)) {
        body = body.subarray(0, body.length - unit);
      }
    }
    out.push([id, body.toString("hex")]);
    at += 10 + size;
  }
  return out;
}

/** The stored frames of the file `file` but those of the ids `leave`, sorted. */
export function framesBut(file, leave = []) {
  return storedFrames(fs.readFileSync(file))
    .filter(([id]) => !leave.includes(id))
    .map(([id, body]) => `${id}:${body}`)
    .sort();
}
