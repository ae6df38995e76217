import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { track } from "../library/testTracks.testutil";
import { formatPlayTime } from "../player/trackDisplay";
import { AiPreviewPlayer, previewSource } from "./AiPreviewPlayer";

afterEach(cleanup);

describe("preview player texts and source", () => {
  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [600, "10:00"],
    [-1, "0:00"],
    [Number.NaN, "0:00"],
    [Number.POSITIVE_INFINITY, "0:00"],
  ])("the preview time of %d is %s", (s, text) => expect(formatPlayTime(s)).toBe(text));

  it.each([
    ["http://127.0.0.1:9", "http://127.0.0.1:9/music?path=%2Flib%2F%E6%AD%8C%20a.mp3"],
    ["http://127.0.0.1:9/", "http://127.0.0.1:9/music?path=%2Flib%2F%E6%AD%8C%20a.mp3"],
    ["", undefined],
  ])("the source under %j", (base, want) => {
    expect(previewSource(track("歌 a.mp3"), base)).toBe(want);
    expect(previewSource(null, base)).toBeUndefined();
  });

  it("asks to flip playing, is disabled without a track and shows the title with the times", () => {
    const flip = vi.fn();
    const song = track("a.mp3", { title: "甲" });
    render(
      <ThemeProvider>
        <AiPreviewPlayer track={song} mediaBaseUrl="http://127.0.0.1:9/" isPlaying={false} onPlayStateChange={flip} />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("ai-preview-player").getAttribute("title")).toBe("甲 · 0:00 / 0:00");
    fireEvent.click(screen.getByTitle("播放"));
    expect(flip).toHaveBeenCalledWith(true);
    cleanup();
    render(
      <ThemeProvider>
        <AiPreviewPlayer track={null} mediaBaseUrl="http://127.0.0.1:9/" isPlaying={false} onPlayStateChange={flip} />
      </ThemeProvider>,
    );
    expect((screen.getByTitle("播放") as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector("audio")?.getAttribute("src")).toBeNull();
  });
});
