import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { AutoTagRule, TrackV2 } from "../foundation/records";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { AutoTagRulesDialog } from "./AutoTagRulesDialog";
import { defaultTagState, type TagStateDocument } from "./tagModel";
import { WAIT_MS } from "../testWaits.testutil";

afterEach(cleanup);

const tracks = Array.from(
  { length: 450 },
  (_, i) => ({ id: `t${i}`, acoustId: "", name: `${i}.flac`, format: i < 3 ? "flac" : "mp3" }) as TrackV2,
);
const rule: AutoTagRule = {
  id: "rule_1_a",
  name: "无损",
  enabled: true,
  order: 0,
  conditions: [{ id: "c", field: "format", operator: "equals", value: "flac" }],
  conditionLogic: "and",
  actions: [{ type: "addTag", tagIds: ["version:live"] }],
  createdAt: 1,
  updatedAt: 1,
};

describe("AutoTagRulesDialog run", () => {
  it("refuses to close while running, replaces the document once and reports the count", async () => {
    const doc: TagStateDocument = { ...defaultTagState(), autoTagRules: [rule] };
    const setState = vi.fn();
    const onClose = vi.fn();
    const onToast = vi.fn();
    render(
      <ThemeProvider>
        <AutoTagRulesDialog open onClose={onClose} state={doc} setState={setState} tracks={tracks} onToast={onToast} />
      </ThemeProvider>,
    );
    expect(screen.getByText('条件：格式 等于 "flac"')).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "对所有歌曲执行规则" }));
    expect(await screen.findByText("📊 统计：共 1 条启用的规则， 将为 3 首歌曲添加标签")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "确认执行" }));
    expect(await screen.findByRole("button", { name: /^应用中 \d+\/450$/ })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.click(screen.getByLabelText("Close"));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      await vi.waitFor(() => expect(onClose).toHaveBeenCalledTimes(1), { timeout: WAIT_MS });
    });
    expect(setState).toHaveBeenCalledTimes(1);
    const next = setState.mock.calls[0][0] as TagStateDocument;
    expect(next.audioAssignments).toEqual({ t0: ["version:live"], t1: ["version:live"], t2: ["version:live"] });
    expect(onToast).toHaveBeenCalledWith("执行完成！已为歌曲添加 3 个标签");
  });
});
