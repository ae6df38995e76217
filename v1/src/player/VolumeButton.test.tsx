import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { VolumeButton } from "./VolumeButton";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The pop-over's slider, or null once the pop-over is closed. */
const slider = () => document.querySelector<HTMLElement>('[data-testid="volume-range"]');

/** Opens the pop-over; its standing slider is 100 px high with its bottom at y 100. */
function openPopover() {
  const onVolumeChange = vi.fn();
  render(
    <ThemeProvider>
      <VolumeButton volume={0.5} isMuted={false} onVolumeChange={onVolumeChange} />
    </ThemeProvider>,
  );
  fireEvent.click(screen.getByTitle("音量"));
  slider()!.getBoundingClientRect = () => new DOMRect(0, 0, 6, 100);
  return onVolumeChange;
}

const at = (share: number) => ({ clientX: 3, clientY: 100 - share * 100, button: 0, pointerId: 1 });
const press = (share: number) => fireEvent.pointerDown(slider()!, at(share));
const drag = (share: number) => fireEvent.pointerMove(slider()!, at(share));
const release = (share: number) => fireEvent.pointerUp(slider()!, at(share));
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("VolumeButton", () => {
  it("closes the pop-over 300 ms after the slider is let go, not before", () => {
    const onVolumeChange = openPopover();
    press(0.3);
    release(0.3);
    expect(onVolumeChange).toHaveBeenLastCalledWith(0.3);
    wait(299);
    expect(slider()).not.toBeNull();
    wait(1);
    expect(slider()).toBeNull();
  });

  it("keeps the pop-over under a press that comes before the close, and the drag goes on", () => {
    const onVolumeChange = openPopover();
    press(0.3);
    release(0.3);
    wait(150);
    press(0.3);
    // Well past the close that the first release asked for, with the button still held.
    wait(1000);
    expect(slider()).not.toBeNull();
    drag(0.7);
    expect(onVolumeChange).toHaveBeenLastCalledWith(0.7);
    release(0.7);
    wait(299);
    expect(slider()).not.toBeNull();
    wait(1);
    expect(slider()).toBeNull();
  });

  it("keeps a pop-over opened again from the close that an earlier release asked for", () => {
    openPopover();
    press(0.3);
    release(0.3);
    fireEvent.click(screen.getByTitle("音量"));
    expect(slider()).toBeNull();
    fireEvent.click(screen.getByTitle("音量"));
    wait(1000);
    expect(slider()).not.toBeNull();
  });

  it("closes the pop-over at once on a mouse press outside it", () => {
    openPopover();
    fireEvent.mouseDown(document.body);
    expect(slider()).toBeNull();
  });
});
