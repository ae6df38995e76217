import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import {
  applySavedTrack,
  mergeBatchUpdated,
  mergeMovedTrack,
  mergeRenameResults,
  tracksFromCache,
  tracksFromScan,
  withSystemModifiedAt,
} from "./trackMerges";

function track(id: string, extra: Partial<TrackV2> = {}): TrackV2 {
  return {
    id,
    name: `${id}.mp3`,
    relPath: `${id}.mp3`,
    absPath: `/lib/${id}.mp3`,
    size: 1,
    lastModified: 1000,
    fileHash: `h-${id}`,
    acoustId: `a-${id}`,
    source: "scan",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...extra,
  };
}

const ids = (list: readonly TrackV2[]) => list.map((t) => t.id);

describe("records entering the list", () => {
  it.each([
    ["kept when present", { systemModifiedAt: 5 }, 5, 5],
    ["from lastModified", {}, 1000, 1000],
    ["scan results fall back to now", { lastModified: undefined as unknown as number }, undefined, 99],
  ])("systemModifiedAt %s", (_name, extra, fromCache, fromScan) => {
    const t = track("a", extra);
    expect(tracksFromCache([t])[0].systemModifiedAt).toBe(fromCache);
    expect(tracksFromScan([t], 99)[0].systemModifiedAt).toBe(fromScan);
  });

  it("a cache's records enter as themselves, stamped like copies; frozen ones are copied", () => {
    const cases = [
      track("a"),
      track("b", { systemModifiedAt: 5 }),
      Object.freeze(track("c")),
      track("d", { lastModified: undefined as unknown as number }),
    ];
    const copies = cases.map((t) => withSystemModifiedAt({ ...t }));
    const entered = tracksFromCache(cases);
    expect(entered).toEqual(copies);
    expect(entered.map((t, i) => t === cases[i])).toEqual([true, true, false, true]);
    expect(Object.keys(entered[0])).toEqual(Object.keys(copies[0]));
  });
});

describe("edit merges", () => {
  it("a save removes the old and the new id and appends the saved record stamped now", () => {
    const list = [track("a"), track("b"), track("c")];
    const next = applySavedTrack(list, "a", track("c", { title: "new" }), 7);
    expect(ids(next)).toEqual(["b", "c"]);
    expect(next[1]).toMatchObject({ title: "new", systemModifiedAt: 7 });
    expect(ids(list)).toEqual(["a", "b", "c"]);
  });

  it("a move appends the merged record; audio facts stay from the old record", () => {
    const old = track("a", { duration: 180, format: "flac", bitrate: 900, title: "t" });
    (old as unknown as Record<string, unknown>).fingerprint = [1, 2];
    const moved = track("a2", { absPath: "/lib/x/a.mp3", duration: 1, format: "mp3", title: "t2" });
    const next = mergeMovedTrack([old, track("b")], "a", moved);
    expect(ids(next)).toEqual(["b", "a2"]);
    expect(next[1]).toMatchObject({
      absPath: "/lib/x/a.mp3",
      duration: 180,
      format: "flac",
      bitrate: 900,
      title: "t2",
    });
    expect((next[1] as unknown as Record<string, unknown>).fingerprint).toEqual([1, 2]);
    expect(mergeMovedTrack([track("b")], "zz", moved)).toEqual([track("b"), moved]);
  });

  it("a move from a record without bitrate does not take the moved record's bitrate", () => {
    const next = mergeMovedTrack([track("a")], "a", track("a", { bitrate: 320 }));
    expect("bitrate" in next[0]).toBe(false);
  });

  it("a batch edit merges by id in place, keeps acoustId and audio facts, ignores unknown ids", () => {
    const list = [track("a", { duration: 3 }), track("b")];
    const next = mergeBatchUpdated(list, [
      track("b", { artist: "X", acoustId: "changed" }),
      track("a", { artist: "Y", duration: 9 }),
      track("zz"),
    ]);
    expect(ids(next)).toEqual(["a", "b"]);
    expect(next[0]).toMatchObject({ artist: "Y", duration: 3 });
    expect(next[1]).toMatchObject({ artist: "X", acoustId: "a-b" });
  });

  it("a batch rename replaces records by path for successful results only", () => {
    const list = [track("a"), track("b"), track("c")];
    const next = mergeRenameResults(list, [
      { absPath: "/lib/a.mp3", success: true, track: track("a9") },
      { absPath: "/lib/b.mp3", success: false, track: track("b9") },
      { absPath: "/lib/c.mp3", success: true, track: null },
    ]);
    expect(ids(next)).toEqual(["b", "c", "a9"]);
  });
});
