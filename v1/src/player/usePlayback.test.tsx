import { act, render } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { TrackV2 } from "../foundation/records";
import { INITIAL_PLAYER, type PlayerIds } from "./playerState";
import { usePlayback, type Playback } from "./usePlayback";

const track = (id: string, p: Partial<TrackV2> = {}): TrackV2 => ({
  id,
  name: `${id}.mp3`,
  relPath: `${id}.mp3`,
  absPath: `/m/${id}.mp3`,
  size: 1,
  lastModified: 0,
  fileHash: "",
  acoustId: "",
  source: "scan",
  version: 2,
  isVirtualTrack: false,
  hasLyric: false,
  ...p,
});

const TRACKS = [
  track("a"),
  track("b"),
  track("c"),
  track("v2", { isVirtualTrack: true, sourceFilePath: "/m/album.flac", startTime: 60, endTime: 120 }),
];

/** Renders the hook with a real audio element; `seen` holds the newest hook value and ids. */
function mount(start: Partial<PlayerIds>, tracks = TRACKS) {
  const seen: { playback?: Playback; player?: PlayerIds } = {};
  const toast = vi.fn();
  function Harness() {
    const [player, setPlayer] = useState<PlayerIds>({ ...INITIAL_PLAYER, ...start });
    const playback = usePlayback({
      player,
      setPlayer,
      allTracks: tracks,
      mediaBaseUrl: "http://127.0.0.1:1/",
      showToast: toast,
      onClearSelection: () => {},
      random: () => 0,
      now: () => 42,
    });
    seen.playback = playback;
    seen.player = player;
    return <audio ref={playback.audioRef} />;
  }
  const view = render(<Harness />);
  const audio = view.container.querySelector("audio")!;
  audio.play = vi.fn(() => Promise.resolve());
  return { seen, audio, toast };
}

const fire = (el: HTMLElement, name: string) => act(() => void el.dispatchEvent(new Event(name)));

describe("playback", () => {
  it("an end moves on through the queue with a history entry; single mode restarts", () => {
    const { seen, audio } = mount({ currentId: "a", playQueue: ["a", "b", "c"], playHistory: ["a"] });
    fire(audio, "ended");
    expect(seen.player!.currentId).toBe("b");
    expect(seen.player!.playHistory).toEqual(["a", "b"]);
    act(() => seen.playback!.setPlayMode("single"));
    audio.currentTime = 30;
    fire(audio, "ended");
    expect(seen.player!.currentId).toBe("b");
    expect(audio.currentTime).toBe(0);
  });

  it("an end with an empty queue restarts the track", () => {
    const { seen, audio } = mount({ currentId: "a", playQueue: [] });
    audio.currentTime = 10;
    fire(audio, "ended");
    expect(seen.player!.currentId).toBe("a");
    expect(audio.currentTime).toBe(0);
    expect(audio.play).toHaveBeenCalled();
  });

  it("an end that comes with a pause asked for leaves the track paused; a play clears the pause", () => {
    const { seen, audio } = mount({ currentId: "a", playQueue: ["a", "b"] });
    audio.currentTime = 1;
    act(() => seen.playback!.pause());
    vi.mocked(audio.play).mockClear();
    // The end was already queued when the pause came.
    fire(audio, "ended");
    expect(seen.player!.currentId).toBe("a");
    expect(audio.currentTime).toBe(1);
    expect(audio.play).not.toHaveBeenCalled();
    fire(audio, "play");
    fire(audio, "ended");
    expect(seen.player!.currentId).toBe("b");
  });

  it("a virtual track shows its span, seeks inside it and ends at its end", () => {
    const { seen, audio } = mount({ currentId: "v2", playQueue: ["v2", "a"] });
    expect(audio.getAttribute("src")).toContain(encodeURIComponent("/m/album.flac"));
    expect(seen.playback!.duration).toBe(60);
    act(() => seen.playback!.onProgressChange(30));
    expect(audio.currentTime).toBe(90);
    expect(seen.playback!.currentTime).toBe(30);
    audio.currentTime = 120;
    fire(audio, "timeupdate");
    expect(seen.player!.currentId).toBe("a");
  });

  it("a double click counts a start; next counts none; the same track again only resumes", () => {
    const { seen } = mount({ currentId: null });
    act(() => seen.playback!.onPlayTrack("b", ["a", "b", "c"]));
    expect(seen.player!).toMatchObject({ currentId: "b", playQueue: ["b", "c", "a"], playCountMap: { b: 1 } });
    act(() => seen.playback!.onNext());
    expect(seen.player!).toMatchObject({ currentId: "c", playCountMap: { b: 1 } });
    act(() => seen.playback!.onPlayTrack("c", ["a", "b", "c"]));
    expect(seen.player!.playCountMap).toEqual({ b: 1 });
  });

  it("removing the playing entry moves on; ids that left the library leave queue and history", () => {
    const { seen } = mount({ currentId: "a", playQueue: ["a", "b", "gone"], playHistory: ["gone", "a"] });
    expect(seen.player!.playQueue).toEqual(["a", "b"]);
    expect(seen.player!.playHistory).toEqual(["a"]);
    act(() => seen.playback!.onRemoveFromQueue("a"));
    expect(seen.player!).toMatchObject({ currentId: "b", playQueue: ["b"] });
    act(() => seen.playback!.onRemoveFromQueue("b"));
    expect(seen.player!).toMatchObject({ currentId: null, isPlaying: false, playQueue: [] });
  });
});
