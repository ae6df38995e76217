import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import type { LibraryStateV2 } from "../foundation/records";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { track } from "../library/testTracks.testutil";
import { TrackTagStrip } from "../track/TrackTagStrip";
import type { TagStateDocument } from "../tags/tagModel";
import { aiDoc } from "./aiTestDoc.testutil";

let host: FakeHost | null = null;
afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
  vi.restoreAllMocks();
});

const song = track("a.mp3", { title: "甲" });

function strip(doc: LibraryStateV2, setTagState = vi.fn()) {
  render(
    <ThemeProvider>
      <TrackTagStrip track={song} tagState={doc as TagStateDocument} setTagState={setTagState} />
    </ThemeProvider>,
  );
  return setTagState;
}

describe("the tag strip's AI suggestion", () => {
  it("is offered only while some AI-enabled group has tags", () => {
    strip(aiDoc());
    expect(screen.queryByTitle("AI推荐标签")).toBeTruthy();
    cleanup();
    strip({ ...aiDoc(), tagGroups: aiDoc().tagGroups.filter((g) => g.name === "私藏" || g.name === "空组") });
    expect(screen.queryByTitle("AI推荐标签")).toBeNull();
  });

  it("shows the fixed text for a failing command and clears it with its cross", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    host = installFakeHost({
      search_discogs: () => null,
      call_ai_tagging_single: () => Promise.reject("AI服务错误: 500 Internal Server Error"),
    });
    strip(aiDoc());
    await act(async () => fireEvent.click(screen.getByTitle("AI推荐标签")));
    expect((await screen.findByRole("alert")).textContent).toContain("AI推荐失败");
    fireEvent.click(screen.getByTitle("关闭"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("merges the reviewed suggestions into the list under the track's key", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    host = installFakeHost({
      search_discogs: () => "发行年份: 2001",
      call_ai_tagging_single: () => ({ songs: [{ id: song.id, filePath: "a.mp3", tags: { 语言: ["英文", "中文"] } }] }),
    });
    const setTagState = strip(aiDoc({ [song.id]: ["lang:zh"] }));
    await act(async () => fireEvent.click(screen.getByTitle("AI推荐标签")));
    await screen.findByRole("dialog", { name: "AI批量打标签" });
    expect(host.calls.find((c) => c.cmd === "call_ai_tagging_single")?.args).toEqual({
      request: {
        songs: [{ id: song.id, filePath: "a.mp3", title: "甲", existingTags: ["中文"], webInfo: "发行年份: 2001" }],
        tags: [
          { groupName: "情绪", tags: ["平静", "悲伤"], description: "听感" },
          { groupName: "语言", tags: ["中文", "英文"] },
        ],
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "确认应用" }));
    expect(screen.queryByRole("dialog", { name: "AI批量打标签" })).toBeNull();
    const update = setTagState.mock.calls.at(-1)![0] as (d: LibraryStateV2) => LibraryStateV2;
    expect(update(aiDoc({ [song.id]: ["lang:zh"] })).audioAssignments[song.id]).toEqual(["lang:zh", "lang:en"]);
  });
});
