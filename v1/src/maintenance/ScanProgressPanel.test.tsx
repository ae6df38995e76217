import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { ScanProgressPanel } from "./ScanProgressPanel";
import { applyScanProgress, initialScanModel, type ScanProgressInput } from "./scanSteps";

afterEach(cleanup);

function panel() {
  const onCancel = vi.fn();
  const onMinimize = vi.fn();
  // The panel shows the model the shell builds from every object it passed, in order.
  let model = initialScanModel();
  const ui = (progress: ScanProgressInput | null, isMinimized = false) => (
    <ThemeProvider>
      <ScanProgressPanel
        progress={progress}
        model={model}
        isMinimized={isMinimized}
        isCancelling={false}
        onCancel={onCancel}
        onMinimize={onMinimize}
      />
    </ThemeProvider>
  );
  const r = render(ui(null));
  return {
    onCancel,
    onMinimize,
    show: (p: ScanProgressInput | null, min = false) => {
      model = p ? applyScanProgress(model, p, Date.now()) : initialScanModel();
      r.rerender(ui(p, min));
    },
    container: r.container,
  };
}

const status = (id: string) => screen.getByTestId(`scan-step-${id}`).dataset.status;

describe("ScanProgressPanel", () => {
  it("renders nothing without progress and starts over after a reset", () => {
    const p = panel();
    expect(p.container.innerHTML).toBe("");
    p.show({
      phase: "fingerprint",
      current: 1,
      total: 4,
      path: "/m/a.mp3",
      message: "计算指纹 1/4: a.mp3",
      timestamp: 1,
    });
    expect(status("listing")).toBe("completed");
    expect(screen.getByText("1 / 4 (25%)")).toBeTruthy();
    expect(screen.getByText("当前处理")).toBeTruthy();
    p.show(null);
    expect(p.container.innerHTML).toBe("");
    p.show({ phase: "listing", current: 0 });
    expect(["start", "listing", "fingerprint"].map(status)).toEqual(["completed", "running", "pending"]);
    expect(screen.queryByText("总体进度")).toBeNull();
  });

  it("minimised while running shows the card; finishing brings the full panel back", () => {
    const p = panel();
    p.show({ phase: "acoustid", current: 3, total: 4, path: "/m/b.flac", message: "计算声纹 3/4", timestamp: 1 }, true);
    expect(screen.getByText("扫描曲库中...")).toBeTruthy();
    expect(screen.getByText("75%")).toBeTruthy();
    expect(screen.getByText("b.flac")).toBeTruthy();
    fireEvent.click(screen.getByTitle("恢复窗口"));
    expect(p.onMinimize).toHaveBeenCalledTimes(1);
    p.show(
      {
        phase: "complete",
        current: 4,
        total: 4,
        path: null,
        message: "Added 4 tracks, modified 0, removed 0",
        timestamp: 2,
      },
      true,
    );
    expect(screen.getAllByText("Added 4 tracks, modified 0, removed 0")).toHaveLength(2);
    expect(screen.queryByText("扫描曲库中...")).toBeNull();
    expect(["start", "listing", "fingerprint", "acoustid", "complete"].map(status)).toEqual(Array(5).fill("completed"));
    fireEvent.click(screen.getByText("确定"));
    expect(p.onCancel).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["无法读取目录 '/m': 权限不够", true],
    ["Access is denied", true],
    ["library root is not a directory", false],
  ])("error %s shows the permission box: %s", (message, box) => {
    const p = panel();
    p.show({ phase: "error", current: 0, message });
    expect(screen.getByText("✗")).toBeTruthy();
    expect(!!screen.queryByText("权限不足")).toBe(box);
  });

  it("the acoustid step explains itself", () => {
    const p = panel();
    p.show({ phase: "listing", current: 0 });
    fireEvent.click(screen.getByTitle("什么是声纹？"));
    expect(screen.getByText("识别同一首歌的不同版本（如MP3和FLAC）")).toBeTruthy();
    fireEvent.click(screen.getByText("知道了"));
    expect(screen.queryByText("识别同一首歌的不同版本（如MP3和FLAC）")).toBeNull();
  });
});
