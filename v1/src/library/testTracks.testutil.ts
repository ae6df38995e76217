// Small track records for the library tests.
import type { TrackV2 } from "../foundation/records";

let serial = 0;

/** A scanned track at `relPath`; every other field can be overridden. */
export function track(relPath: string, extra: Partial<TrackV2> = {}): TrackV2 {
  serial++;
  const name = relPath.slice(relPath.lastIndexOf("/") + 1);
  return {
    id: extra.id ?? `id-${relPath}`,
    name,
    relPath,
    absPath: "/lib/" + relPath,
    size: 1000 + serial,
    lastModified: 1_700_000_000_000 + serial,
    fileHash: "h" + serial,
    acoustId: "",
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...extra,
  };
}
