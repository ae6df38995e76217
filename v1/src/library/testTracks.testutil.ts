// Small track records for the tests.
import type { TrackV2 } from "../foundation/records";

let serial = 0;

/** A scanned track at `relPath` with plain values (size 1, time 0, no hash); every field can be overridden. */
export function plainTrack(relPath: string, extra: Partial<TrackV2> = {}): TrackV2 {
  return {
    id: `id-${relPath}`,
    name: relPath.slice(relPath.lastIndexOf("/") + 1),
    relPath,
    absPath: "/lib/" + relPath,
    size: 1,
    lastModified: 0,
    fileHash: "",
    acoustId: "",
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...extra,
  };
}

/** A scanned track at `relPath` whose size, time and hash differ from every other's; every field can be overridden. */
export function track(relPath: string, extra: Partial<TrackV2> = {}): TrackV2 {
  serial++;
  return plainTrack(relPath, {
    size: 1000 + serial,
    lastModified: 1_700_000_000_000 + serial,
    fileHash: "h" + serial,
    ...extra,
  });
}
