// What the page benchmarks run in the page before its scripts: a stand-in bridge answering from
// generated records, a recorder of frame gaps and long tasks, and an action done at the track
// list's first rows. Each is passed to page.addInitScript, so each must stand alone (no closure
// over this module).

/** Runs in the page before its scripts: the bridge, answering from generated records (and `tagState`, when given). */
export function fakeBridge({ groups, tracks, tagState = null }) {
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
    read_tag_state: () => tagState,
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

/**
 * Runs in the page before its scripts: in the task after the one that first finds rows of the
 * track list in the document (the first look, while the rest of the list is still prepared), does
 * `act.action`: "keys" types each of `act.keys` into the search field `act.gapMs` after the one
 * before, as a keyboard's text arrives; "chip" presses the sidebar's tag chip whose text starts
 * with `act.chip`; "sort" opens the sort select and, in the next task, chooses `act.sortLabel`.
 * From the action on it looks at every animation frame until the action's result shows: the pager
 * counting `act.total` tracks, or, with `act.firstArtist`, every row showing that artist. It notes
 * in window.__act when the action was done (also as the performance mark "first rows action") and
 * its result shown (resultAt), the frames, the longest gap between two of them, and the frames
 * that showed no rows or the list loading.
 */
export function actAtFirstRows(act) {
  const seen = (window.__act = { frames: 0, longestFrame: 0, framesWithoutRows: 0, framesBusy: 0 });
  const rows = () => [...document.querySelectorAll("[data-track-id]")];
  const shownTotal = () =>
    Number(/共 (\d+) 条/.exec(document.querySelector('nav[aria-label="分页"]')?.textContent ?? "")?.[1]);
  const answered = () =>
    act.firstArtist
      ? rows().length > 0 && rows().every((r) => r.textContent.includes(`${act.firstArtist} · `))
      : shownTotal() === act.total;
  const start = () => {
    seen.actionAt = performance.now();
    performance.mark("first rows action");
    let last = seen.actionAt;
    const frame = (now) => {
      seen.frames++;
      seen.longestFrame = Math.max(seen.longestFrame, now - last);
      last = now;
      if (rows().length === 0) seen.framesWithoutRows++;
      if (document.querySelector('[data-testid="list-preparing"]')) seen.framesBusy++;
      if (answered()) seen.resultAt = now;
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  const actions = {
    keys: () => {
      const input = document.querySelector('input[placeholder="搜索..."]');
      input.focus();
      start();
      act.keys.forEach((key, n) => {
        const type = () => document.execCommand("insertText", false, key);
        if (n === 0) type();
        else setTimeout(type, seen.actionAt + n * act.gapMs - performance.now());
      });
    },
    chip: () => {
      const chip = [...document.querySelectorAll('aside section[aria-label="标签"] button')].find((b) =>
        b.textContent.startsWith(act.chip),
      );
      start();
      chip.click();
    },
    sort: () => {
      document.querySelector('button[aria-label="排序"][aria-haspopup="listbox"]').click();
      setTimeout(() => {
        const option = [...document.querySelectorAll('[role="option"]')].find(
          (o) => o.textContent.trim() === act.sortLabel,
        );
        start();
        option.click();
      }, 0);
    },
  };
  const look = new MutationObserver(() => {
    if (!document.querySelector("[data-track-id]")) return;
    look.disconnect();
    setTimeout(actions[act.action], 0);
  });
  document.addEventListener("DOMContentLoaded", () => look.observe(document.body, { childList: true, subtree: true }));
}
