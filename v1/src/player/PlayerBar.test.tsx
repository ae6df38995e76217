import { afterEach, describe, expect, it, vi } from "vitest";
import { createRef } from "react";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { plainTrack } from "../library/testTracks.testutil";
import { PlayerBar, type PlayerBarProps } from "./PlayerBar";

afterEach(cleanup);

function bar(over: Partial<PlayerBarProps> = {}) {
  const props: PlayerBarProps = {
    currentTrack: plainTrack("a.mp3"),
    coverUrl: null,
    isPlaying: false,
    playMode: "list",
    volume: 0.8,
    isMuted: false,
    currentTime: 50,
    duration: 200,
    playQueueLength: 1,
    onTogglePlay: vi.fn(),
    onPrev: vi.fn(),
    onNext: vi.fn(),
    onTogglePlayMode: vi.fn(),
    onToggleMute: vi.fn(),
    onVolumeChange: vi.fn(),
    onProgressChange: vi.fn(),
    onOpenPlayerDetail: vi.fn(),
    onOpenPlaylist: vi.fn(),
    audioRef: createRef<HTMLAudioElement>(),
    ...over,
  };
  render(
    <ThemeProvider>
      <PlayerBar {...props} />
    </ThemeProvider>,
  );
  const drawn = (testId: string) => {
    const el = document.querySelector<HTMLElement>(`[data-testid="${testId}"]`)!;
    return {
      el,
      input: el.querySelector("input")!,
      fill: el.querySelector<HTMLElement>("[data-range-fill]")!,
      knob: () => el.querySelector<HTMLElement>("[data-range-knob]"),
    };
  };
  return { props, seek: drawn("bar-seek-range"), volume: drawn("bar-volume-range") };
}

// The progress strip is 400 px wide from x 0, the volume slider 96 px wide from x 1000.
const BOXES = { seek: new DOMRect(0, 0, 400, 4), volume: new DOMRect(1000, 30, 96, 4) };

describe("PlayerBar", () => {
  it.each<["seek" | "volume", number, number]>([
    ["seek", 0, 0],
    ["seek", 0.05, 10],
    ["seek", 0.25, 50],
    ["seek", 0.5, 100],
    ["seek", 0.75, 150],
    ["seek", 0.95, 190],
    ["seek", 1, 200],
    ["volume", 0, 0],
    ["volume", 0.05, 0.05],
    ["volume", 0.25, 0.25],
    ["volume", 0.5, 0.5],
    ["volume", 0.75, 0.75],
    ["volume", 0.95, 0.95],
    ["volume", 1, 1],
  ])("a press on the %s bar at %s of its length sets %s", (which, share, value) => {
    const b = bar();
    const { el, input } = b[which];
    const box = BOXES[which];
    el.getBoundingClientRect = () => box;
    fireEvent.pointerDown(input, {
      clientX: box.left + share * box.width,
      clientY: box.top + 2,
      button: 0,
      pointerId: 1,
    });
    const handler = which === "seek" ? b.props.onProgressChange : b.props.onVolumeChange;
    expect(handler).toHaveBeenCalledTimes(1);
    expect(vi.mocked(handler).mock.calls[0][0]).toBeCloseTo(value, 9);
    // The keyboard goes on from the pressed bar.
    expect(document.activeElement).toBe(input);
  });

  it("ignores presses on the progress strip without a track", () => {
    const b = bar({ currentTrack: null, duration: 0, currentTime: 0 });
    b.seek.el.getBoundingClientRect = () => BOXES.seek;
    fireEvent.pointerDown(b.seek.input, { clientX: 200, clientY: 2, button: 0, pointerId: 1 });
    expect(b.props.onProgressChange).not.toHaveBeenCalled();
    expect(b.seek.input.disabled).toBe(true);
  });

  it("ends each bar's fill at its knob; the strip's knob shows on hover", () => {
    const b = bar({ volume: 0.37, currentTime: 150 });
    expect(b.volume.fill.style.width).toBe("37%");
    expect(b.volume.knob()!.style.left).toBe("37%");
    expect(b.seek.fill.style.width).toBe("75%");
    expect(b.seek.knob()).toBeNull();
    fireEvent.mouseEnter(b.seek.el);
    expect(b.seek.knob()!.style.left).toBe("75%");
  });

  it("shows the volume as 0 while muted", () => {
    const b = bar({ volume: 0.6, isMuted: true });
    expect(b.volume.fill.style.width).toBe("0%");
    expect(b.volume.input.value).toBe("0");
  });

  it("passes values set on the inputs by the keyboard", () => {
    const b = bar();
    fireEvent.change(b.volume.input, { target: { value: "0.79" } });
    fireEvent.change(b.seek.input, { target: { value: "50.1" } });
    expect(b.props.onVolumeChange).toHaveBeenCalledWith(0.79);
    expect(b.props.onProgressChange).toHaveBeenCalledWith(50.1);
  });
});
