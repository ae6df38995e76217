// A library the page loads without a scan: the settings naming the library folder and a library
// cache of generated records (no audio files behind them), and a tag state where wanted, written
// before the page opens, so a scenario can list tens of thousands of tracks in seconds.
import fs from "node:fs";
import path from "node:path";

/** A scanned track record at `relPath` with plain values; `fields` adds or replaces any. */
export function generatedTrack(t, i, relPath, fields = {}) {
  return {
    id: `gen${i}`,
    name: path.posix.basename(relPath),
    relPath,
    absPath: path.join(t.host.libraryRoot, relPath),
    size: 1000 + i,
    lastModified: 1_700_000_000_000 + i,
    fileHash: `h${i}`,
    acoustId: "",
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...fields,
  };
}

/** Writes the settings (library root) and the library cache holding `tracks`. */
export function writeGeneratedLibrary(t, tracks) {
  fs.mkdirSync(t.host.dataDir, { recursive: true });
  fs.writeFileSync(
    path.join(t.host.dataDir, "settings.json"),
    JSON.stringify({ libraryRoot: t.host.libraryRoot, closeAction: "exit", aiIncludeLyrics: false, autoStart: false }),
  );
  fs.mkdirSync(path.join(t.host.libraryRoot, "_data"), { recursive: true });
  fs.writeFileSync(
    path.join(t.host.libraryRoot, "_data", "library.json"),
    JSON.stringify({ version: 2, lastScan: 0, tracks }),
  );
}

/**
 * A tag-state document: one group 心情 (id "mood") holding `tags` ({id, name} each), and
 * `audioAssignments` (track key -> tag ids). The page benchmarks use it too.
 */
export function moodTagState(tags, audioAssignments) {
  return {
    version: 2,
    tagGroups: [
      {
        id: "mood",
        name: "心情",
        order: 0,
        color: "blue",
        tags: tags.map(({ id, name }) => ({ id, groupId: "mood", name })),
        aiEnabled: false,
      },
    ],
    audioAssignments,
    trackStories: {},
    trackListFields: [],
    autoTagRules: [],
  };
}

/** Writes the library's tag state, moodTagState(tags, audioAssignments). */
export function writeMoodTagState(t, tags, audioAssignments) {
  fs.writeFileSync(
    path.join(t.host.libraryRoot, "_data", "velmora.tags.v2.json"),
    JSON.stringify(moodTagState(tags, audioAssignments)),
  );
}
