import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { ThemeProvider } from "./ThemeProvider";
import { THEME_STORAGE_KEY } from "./theme";
import { Modal } from "./Modal";
import { ColorPicker } from "./ColorPicker";
import { TagChip } from "./TagChip";
import { TextInput } from "./TextInput";
import { useToast } from "./toast";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

const themed = (ui: ReactNode) => render(<ThemeProvider>{ui}</ThemeProvider>);

describe("Modal", () => {
  function open(closeOnBackdropClick?: boolean) {
    const onClose = vi.fn();
    themed(
      <Modal open title="设置" onClose={onClose} closeOnBackdropClick={closeOnBackdropClick}>
        <p>body</p>
      </Modal>,
    );
    const panel = screen.getByRole("dialog");
    return { onClose, panel, backdrop: panel.parentElement! };
  }

  it.each([
    [undefined, 1],
    [true, 1],
    [false, 0],
  ])("closeOnBackdropClick=%s: a backdrop click closes %i times; panel clicks never", (flag, times) => {
    const { onClose, panel, backdrop } = open(flag);
    fireEvent.click(screen.getByText("body"));
    fireEvent.click(panel);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(times);
  });

  it("closes by its close button and by Escape anywhere, even without backdrop closing", () => {
    const { onClose } = open(false);
    fireEvent.click(screen.getByLabelText("Close"));
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("renders nothing and hears no Escape while closed", () => {
    const onClose = vi.fn();
    themed(<Modal open={false} title="t" onClose={onClose} />);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("ColorPicker", () => {
  it.each([
    [undefined, true, "#64748b", false],
    ["", true, "#64748b", false],
    ["#ef4444", false, "#ef4444", false],
    ["#ef4444", true, "#ef4444", true],
  ])("value %j, allowClear %s shows %s, reset offered: %s", (value, allowClear, shown, reset) => {
    themed(<ColorPicker value={value} onChange={() => {}} allowClear={allowClear} />);
    expect(screen.getByTitle("选择颜色").style.backgroundColor).toBe(shown);
    expect(screen.queryByTitle("恢复默认（使用标签组颜色）") !== null).toBe(reset);
  });

  it("reports chosen colours and the reset", () => {
    const onChange = vi.fn();
    const { container } = themed(<ColorPicker value="#ef4444" onChange={onChange} allowClear />);
    fireEvent.change(container.querySelector('input[type="color"]')!, { target: { value: "#00ff00" } });
    fireEvent.click(screen.getByTitle("恢复默认（使用标签组颜色）"));
    expect(onChange.mock.calls).toEqual([["#00ff00"], [undefined]]);
  });
});

describe("TagChip and TextInput", () => {
  it("a chip without a colour takes the theme's accent", () => {
    localStorage.setItem(THEME_STORAGE_KEY, "red");
    themed(<TagChip>摇滚</TagChip>);
    const chip = screen.getByText("摇滚");
    expect(chip.style.backgroundColor).toBe("#c62f2f15");
    expect(chip.style.color).toBe("#c62f2f90");
  });

  it("a click anywhere on the row focuses the input; props reach the input", () => {
    themed(<TextInput placeholder="搜索" leftSlot={<span>L</span>} className="extra" />);
    const input = screen.getByPlaceholderText("搜索");
    fireEvent.click(screen.getByText("L"));
    expect(document.activeElement).toBe(input);
    expect(input.parentElement!.className).toContain("extra");
  });
});

describe("toast line", () => {
  it("a new toast cancels the earlier clearing: each text is cleared only by its own delay", () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useToast());
    act(() => result.current.showToast("已删除到回收站", 2000));
    act(() => vi.advanceTimersByTime(1000));
    act(() => result.current.showToast("播放队列为空", 3000));
    act(() => vi.advanceTimersByTime(1500));
    expect(result.current.toast).toBe("播放队列为空");
    act(() => vi.advanceTimersByTime(1500));
    expect(result.current.toast).toBe("");
    act(() => result.current.showToast("temporary", 2000));
    act(() => result.current.showToast("stays"));
    act(() => vi.advanceTimersByTime(10000));
    expect(result.current.toast).toBe("stays");
  });
});
