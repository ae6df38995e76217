import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { track } from "../library/testTracks.testutil";
import { DuplicatePreviewPlayer, previewSource } from "./DuplicatePreviewPlayer";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("preview source", () => {
  it.each([
    ["http://127.0.0.1:4000/", "/m/a b#.mp3", "http://127.0.0.1:4000/music?path=%2Fm%2Fa%20b%23.mp3"],
    ["http://127.0.0.1:4000", "/m/晴天.flac", "http://127.0.0.1:4000/music?path=%2Fm%2F%E6%99%B4%E5%A4%A9.flac"],
    ["", "/m/a.mp3", ""],
    ["http://127.0.0.1:4000/", "", ""],
  ])("base %s and path %s give %s", (base, absPath, src) => {
    expect(previewSource({ absPath }, base)).toBe(src);
  });
});

describe("DuplicatePreviewPlayer", () => {
  it("pauses the main player and plays a new preview track, and toggles with its button", () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const pauseMain = vi.fn();
    const ui = (t: ReturnType<typeof track> | null, base = "http://127.0.0.1:4000/") => (
      <ThemeProvider>
        <DuplicatePreviewPlayer track={t} mediaBaseUrl={base} onPauseMainPlayer={pauseMain} />
      </ThemeProvider>
    );
    const r = render(ui(null));
    expect((screen.getByRole("button", { name: "播放" }) as HTMLButtonElement).disabled).toBe(true);
    r.rerender(ui(track("a.mp3")));
    expect(pauseMain).toHaveBeenCalledTimes(1);
    expect(play).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "暂停" }));
    expect(pause).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "播放" }));
    expect(pauseMain).toHaveBeenCalledTimes(2);
    expect(play).toHaveBeenCalledTimes(2);
  });

  it("stays silent without a media base URL", () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
    render(
      <ThemeProvider>
        <DuplicatePreviewPlayer track={track("a.mp3")} mediaBaseUrl="" onPauseMainPlayer={() => {}} />
      </ThemeProvider>,
    );
    expect(play).not.toHaveBeenCalled();
  });
});
