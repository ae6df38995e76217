// What the page benchmarks run in the page before its scripts: a stand-in bridge answering from
// generated records, and a recorder of frame gaps and long tasks. Both are passed to
// page.addInitScript, so each must stand alone (no closure over this module).

/** Runs in the page before its scripts: the bridge, answering from generated records. */
export function fakeBridge({ groups, tracks }) {
  const track = (i, extra) => ({
    id: `t${i}`,
    name: `song ${i}.mp3`,
    relPath: `dir${i % 40}/song ${i}.mp3`,
    absPath: `/bench/dir${i % 40}/song ${i}.mp3`,
    size: 3_000_000 + i,
    lastModified: 1_700_000_000_000 + i,
    fileHash: `h${i}`,
    acoustId: `k${i}`,
    duration: 200 + (i % 60),
    format: "mp3",
    bitrate: 128 + (i % 3) * 96,
    title: `Title ${i}`,
    artist: `Artist ${i % 300}`,
    album: `Album ${i % 500}`,
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...extra,
  });
  const library = Array.from({ length: tracks }, (_, i) => track(i));
  const group = (g) => {
    const members = [track(100_000 + g * 3), track(100_000 + g * 3 + 1, { format: "flac", bitrate: 900 })];
    if (g % 4 === 0) members.push(track(100_000 + g * 3 + 2));
    return {
      groupId: `g${g}`,
      dupType: "certain",
      reason: "acoustId",
      similarity: null,
      tracks: members,
      bestQualityIndex: 1,
      fileRelations: { 0: [{ otherFileIndex: 1, reason: "acoustId", similarity: null }] },
    };
  };
  const answers = {
    load_settings: () => ({ libraryRoot: "/bench", closeAction: "exit", autoStart: false, aiIncludeLyrics: false }),
    read_tag_state: () => null,
    load_library_cache: () => {
      window.__libraryAnswered = performance.now();
      performance.mark("library answered");
      return { version: 2, lastScan: 0, tracks: library };
    },
    media_base_url: () => "",
    get_ignored_duplicates: () => [],
    find_all_duplicates_with_progress: () => ({
      certainGroups: Array.from({ length: groups }, (_, g) => group(g)),
      possibleGroups: [],
    }),
  };
  const ok = async () => undefined;
  window.__VEDIDED__ = {
    core: { invoke: async (cmd) => (answers[cmd] ? answers[cmd]() : null) },
    event: { listen: async () => () => {} },
    window: { minimize: ok, maximize: ok, unmaximize: ok, isMaximized: async () => false, close: ok },
    dialog: { message: async () => true },
    updater: { check: async () => null },
  };
}

/**
 * Runs in the page before its scripts: every gap between animation frames, with the time it
 * ended, and every long task (50 ms or more) as [start, duration].
 */
export function recordFrames() {
  window.__tasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__tasks.push([e.startTime, e.duration]);
  }).observe({ type: "longtask", buffered: true });
  window.__frames = [];
  let last = performance.now();
  const step = (now) => {
    window.__frames.push([now, now - last]);
    last = now;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
