import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import { Openings } from "../foundation/openings.testutil";
import type { OnlineMetadataResult } from "../foundation/records";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { plainTrack } from "../library/testTracks.testutil";
import { DeleteConfirmDialog } from "./DeleteConfirmDialog";
import { MetadataEditorDialog } from "./MetadataEditorDialog";
import { OnlineMetadataDialog } from "./OnlineMetadataDialog";

afterEach(() => {
  cleanup();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

const track = plainTrack("song.mp3", {
  id: "t1",
  lastModified: 1,
  title: "Old",
  artist: "Band",
  duration: 125,
  format: "mp3",
});

const found: OnlineMetadataResult = {
  title: "愛的歌",
  artist: "Band",
  album: "專輯",
  year: "2001",
  genre: "華語",
  trackNumber: 4,
  duration: 126,
  coverUrl: "http://127.0.0.1:1/cover.jpg",
  country: null,
  artistType: null,
  artistGender: null,
  source: "MusicBrainz",
  sourceId: "mb-1",
  artistMbid: "mbid-1",
};

const noCover = () => ({ data: [], mime: "" });

function renderEditor(overrides: Partial<Parameters<typeof MetadataEditorDialog>[0]> = {}) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  render(
    <ThemeProvider>
      <MetadataEditorDialog open track={track} onClose={onClose} onSave={onSave} disabled={false} {...overrides} />
    </ThemeProvider>,
  );
  return { onSave, onClose };
}

// The fields the editor opens on for `track`, which a save holds the typed values against.
const shownOfTrack = {
  title: "Old",
  artist: "Band",
  album: "",
  year: "",
  genre: "",
  trackNumber: null,
  fileName: "song.mp3",
  country: "",
  artistType: "",
  artistGender: "",
};

describe("MetadataEditorDialog", () => {
  it("saves the trimmed fields with the parsed track number and closes at once", () => {
    installFakeHost({ get_cover_art: () => null });
    const { onSave, onClose } = renderEditor();
    fireEvent.change(screen.getByLabelText("标题"), { target: { value: "  New " } });
    fireEvent.change(screen.getByLabelText("音轨号"), { target: { value: "3b" } });
    fireEvent.change(screen.getByLabelText("文件名"), { target: { value: " new.mp3" } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(onSave).toHaveBeenCalledWith(
      expect.objectContaining({
        trackId: "t1",
        title: "New",
        artist: "Band",
        trackNumber: 3,
        fileName: "new.mp3",
        shown: shownOfTrack,
      }),
    );
    // Closed before the edit is handed over: a save that opens it again is not closed by it.
    expect(onClose.mock.invocationCallOrder[0]).toBeLessThan(onSave.mock.invocationCallOrder[0]);
    expect(screen.getByLabelText("地区").textContent).toBe("—");
  });

  it("does not save while disabled and shows why", () => {
    installFakeHost({ get_cover_art: () => null });
    const { onSave } = renderEditor({ disabled: true, disabledReason: "扫描期间无法编辑" });
    const save = screen.getByRole("button", { name: "保存" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    expect(screen.getByText("扫描期间无法编辑")).toBeTruthy();
    fireEvent.click(save);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("shows a virtual track read-only", () => {
    installFakeHost({ open_folder: () => null });
    renderEditor({
      track: {
        ...track,
        isVirtualTrack: true,
        trackIndex: 2,
        sourceFilePath: "/lib/album.flac",
        cueFilePath: undefined,
      },
    });
    const dialog = screen.getByRole("dialog", { name: "虚拟音轨信息" });
    expect(within(dialog).getByText("音轨 #3")).toBeTruthy();
    expect(within(dialog).getByText("内嵌 CUE（存储在音频文件元数据中）")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "保存" })).toBeNull();
    expect(within(dialog).queryByLabelText("标题")).toBeNull();
  });

  it("refills the fields when a new record for the track arrives", () => {
    installFakeHost({ get_cover_art: () => null });
    function Host() {
      const [t, setT] = useState(track);
      return (
        <ThemeProvider>
          <button onClick={() => setT({ ...t, title: "Fresh" })}>refresh</button>
          <MetadataEditorDialog open track={t} onClose={() => {}} onSave={() => {}} disabled={false} />
        </ThemeProvider>
      );
    }
    render(<Host />);
    fireEvent.change(screen.getByLabelText("标题"), { target: { value: "typed" } });
    fireEvent.click(screen.getByText("refresh"));
    expect((screen.getByLabelText("标题") as HTMLInputElement).value).toBe("Fresh");
  });

  it("opens again on the track it is opened for, never on the last opening's typing", () => {
    installFakeHost({ get_cover_art: () => null });
    const renamed = plainTrack("renamed.mp3", { id: "t2", lastModified: 2, title: "Saved" });
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: true, track }}
        states={{ close: { open: false, track }, reopen: { open: true, track: renamed } }}
        field={() => screen.queryByLabelText("文件名")}
        committed={committed}
      >
        {(shown) => (
          <MetadataEditorDialog
            open={shown.open}
            track={shown.track}
            onClose={() => {}}
            onSave={() => {}}
            disabled={false}
          />
        )}
      </Openings>,
    );
    fireEvent.change(screen.getByLabelText("文件名"), { target: { value: "  renamed " } });
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed).toEqual(["renamed.mp3"]);
    expect((screen.getByLabelText("标题") as HTMLInputElement).value).toBe("Saved");
  });

  it("shows a failed save's values and notice instead of the record's, and saves them again", () => {
    installFakeHost({ get_cover_art: () => null });
    const edit = {
      trackId: "t1",
      absPath: track.absPath,
      title: "Typed",
      artist: "Band",
      album: "",
      year: "1999",
      genre: "",
      trackNumber: 7,
      fileName: "typed.mp3",
      country: "",
      artistType: "",
      artistGender: "",
      shown: shownOfTrack,
    };
    const notice = "「song.mp3」未保存，文件保持原样：保存会改变它的音频。";
    const { onSave } = renderEditor({ kept: { edit, notice } });
    expect(screen.getByRole("alert").textContent).toContain(notice);
    expect((screen.getByLabelText("标题") as HTMLInputElement).value).toBe("Typed");
    expect((screen.getByLabelText("年份") as HTMLInputElement).value).toBe("1999");
    expect((screen.getByLabelText("音轨号") as HTMLInputElement).value).toBe("7");
    expect((screen.getByLabelText("文件名") as HTMLInputElement).value).toBe("typed.mp3");
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(onSave).toHaveBeenCalledWith(edit);
  });

  it("leaves a kept edit of another track aside", () => {
    installFakeHost({ get_cover_art: () => null });
    const other = { trackId: "other", absPath: "/x", title: "Typed", artist: "", album: "", year: "", genre: "" };
    renderEditor({
      kept: {
        edit: {
          ...other,
          trackNumber: null,
          fileName: "",
          country: "",
          artistType: "",
          artistGender: "",
          shown: { ...other, trackNumber: null, fileName: "", country: "", artistType: "", artistGender: "" },
        },
        notice: "n",
      },
    });
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText("标题") as HTMLInputElement).value).toBe("Old");
  });

  it("says so when the track left the list", () => {
    installFakeHost();
    renderEditor({ track: null });
    expect(screen.getByText("未找到对应歌曲（可能已不在当前列表中）。")).toBeTruthy();
  });
});

function renderOnline(commands: Parameters<typeof installFakeHost>[0], disabled = false) {
  const host = installFakeHost({ get_cover_art: noCover, ...commands });
  const onApply = vi.fn();
  const onClose = vi.fn();
  const loadCover = vi.fn(async () => {});
  render(
    <ThemeProvider>
      <OnlineMetadataDialog
        open
        track={track}
        currentCoverUrl={null}
        onApply={onApply}
        onClose={onClose}
        loadCover={loadCover}
        disabled={disabled}
        disabledReason="扫描期间无法编辑"
      />
    </ThemeProvider>,
  );
  return { host, onApply, onClose, loadCover };
}

async function searchAndPick() {
  expect((screen.getByLabelText("歌曲名") as HTMLInputElement).value).toBe("Old");
  fireEvent.click(screen.getByRole("button", { name: "搜索" }));
  const list = await screen.findByTestId("online-results");
  await act(async () => fireEvent.click(within(list).getAllByRole("button")[0]));
}

describe("OnlineMetadataDialog", () => {
  it("searches, fills in the artist facts, and applies the converted result with the cover", async () => {
    const { host, onApply, onClose } = renderOnline({
      search_online_metadata: () => [found],
      lookup_artist_metadata: () => ({ artistType: "组合", artistGender: null, country: "中国台湾" }),
      download_cover_image: () => [1, 2, 3],
      apply_cover_art: () => null,
    });
    await searchAndPick();
    expect(host.calls.find((c) => c.cmd === "search_online_metadata")?.args).toEqual({
      title: "Old",
      artist: "Band",
      duration: 125,
    });
    await screen.findAllByText("中国台湾");
    expect(host.calls.find((c) => c.cmd === "lookup_artist_metadata")?.args).toEqual({ artistMbid: "mbid-1" });

    fireEvent.click(screen.getByRole("button", { name: "预览变更" }));
    const rows = screen.getByTestId("online-change-rows");
    expect(within(rows).getByText("爱的歌")).toBeTruthy();
    const row = (field: string) => rows.querySelector(`[data-field="${field}"]`)?.textContent;
    expect(row("album")).toBe("专辑— → 专辑");
    expect(row("artist")).toBe("艺术家Band");
    expect(row("genre")).toBe("流派— → 華語");
    expect(screen.getByText('已勾选 10 个字段将被更新，点击"确认应用"写入文件。')).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认应用" })));
    expect(host.calls.find((c) => c.cmd === "apply_cover_art")?.args).toEqual({
      absPath: "/lib/song.mp3",
      imageData: [1, 2, 3],
    });
    const [applied] = onApply.mock.calls[0];
    expect(applied).toMatchObject({ title: "爱的歌", album: "专辑", genre: "華語", artistType: "组合" });
    expect(onClose).toHaveBeenCalled();
  });

  it("opens on the track's query in its first paint, and on the next track's when it changes", () => {
    installFakeHost({ get_cover_art: noCover });
    const other = plainTrack("other.mp3", { id: "t2", lastModified: 2, title: "Other" });
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: false, track }}
        states={{ open: { open: true, track }, next: { open: true, track: other } }}
        field={() => screen.queryByPlaceholderText("歌曲名称...")}
        committed={committed}
      >
        {(shown) => (
          <OnlineMetadataDialog
            open={shown.open}
            onClose={() => {}}
            track={shown.track}
            currentCoverUrl={null}
            onApply={() => {}}
          />
        )}
      </Openings>,
    );
    fireEvent.click(screen.getByText("open"));
    expect(committed).toEqual(["Old"]);
    committed.length = 0;
    fireEvent.click(screen.getByText("next"));
    expect(committed).toEqual(["Other"]);
  });

  it("fetches no artist facts for a result that carries a country, by name without an id", async () => {
    const { host } = renderOnline({
      search_online_metadata: () => [
        { ...found, country: "JP" },
        { ...found, artistMbid: null },
      ],
      search_artist_info_by_name: () => ({ artistType: "个人" }),
    });
    await searchAndPick();
    expect(host.calls.some((c) => c.cmd.includes("artist"))).toBe(false);
    await act(async () => fireEvent.click(within(screen.getByTestId("online-results")).getAllByRole("button")[1]));
    expect(host.calls.find((c) => c.cmd === "search_artist_info_by_name")?.args).toEqual({ artistName: "Band" });
  });

  it("keeps 确认应用 disabled with only the cover ticked and no cover found", async () => {
    renderOnline({
      search_online_metadata: () => [{ ...found, coverUrl: null, country: "JP" }],
    });
    await searchAndPick();
    fireEvent.click(screen.getByRole("button", { name: "预览变更" }));
    fireEvent.click(screen.getByRole("button", { name: "全不选" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "新封面" }));
    expect((screen.getByRole("button", { name: "确认应用" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("未勾选任何变更字段，请先勾选要应用的字段。")).toBeTruthy();
  });

  it.each<[string, Parameters<typeof installFakeHost>[0], boolean, string | undefined]>([
    ["written", { download_cover_image: () => [1, 2], apply_cover_art: () => null }, true, undefined],
    [
      "refused by the core",
      {
        download_cover_image: () => [1, 2],
        apply_cover_art: () => Promise.reject("save tag failed: the file's tag holds items that would be lost"),
      },
      true,
      "save tag failed: the file's tag holds items that would be lost",
    ],
    [
      "whose download failed",
      { download_cover_image: () => Promise.reject("下载封面失败: HTTP 403"), apply_cover_art: () => null },
      false,
      "下载封面失败: HTTP 403",
    ],
    [
      "downloaded empty",
      { download_cover_image: () => [], apply_cover_art: () => null },
      false,
      "下载封面失败: 封面为空",
    ],
  ])("hands the cover-only apply's outcome to the editor: a cover %s", async (_n, commands, written, failure) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { onApply, host } = renderOnline({
      search_online_metadata: () => [{ ...found, country: "JP" }],
      ...commands,
    });
    await searchAndPick();
    fireEvent.click(screen.getByRole("button", { name: "预览变更" }));
    fireEvent.click(screen.getByRole("button", { name: "全不选" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "新封面" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认应用" })));
    expect(host.calls.some((c) => c.cmd === "apply_cover_art")).toBe(written);
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onApply.mock.calls[0][2]).toBe(failure);
    error.mockRestore();
  });

  it("applies nothing while a scan runs", async () => {
    const { onApply, host } = renderOnline(
      { search_online_metadata: () => [{ ...found, country: "JP" }], download_cover_image: () => [1] },
      true,
    );
    await searchAndPick();
    fireEvent.click(screen.getByRole("button", { name: "预览变更" }));
    const apply = screen.getByRole("button", { name: "确认应用" }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    await act(async () => fireEvent.click(apply));
    expect(onApply).not.toHaveBeenCalled();
    expect(host.calls.some((c) => c.cmd === "download_cover_image")).toBe(false);
  });

  it.each<[string, () => unknown, string]>([
    ["an empty list", () => [], "未找到匹配的元信息，请尝试修改搜索关键词"],
    [
      "a failing command",
      () => {
        throw "创建 HTTP 客户端失败: x";
      },
      "搜索失败",
    ],
  ])("shows %s", async (_, reply, text) => {
    renderOnline({ search_online_metadata: reply });
    fireEvent.click(screen.getByRole("button", { name: "搜索" }));
    await screen.findByText(text);
  });
});

describe("DeleteConfirmDialog", () => {
  it("starts ticked at every opening and hands over the choice", () => {
    const onConfirm = vi.fn();
    function Host() {
      const [open, setOpen] = useState(true);
      return (
        <ThemeProvider>
          <button onClick={() => setOpen((o) => !o)}>toggle</button>
          <DeleteConfirmDialog open={open} track={track} onClose={() => setOpen(false)} onConfirm={onConfirm} />
        </ThemeProvider>
      );
    }
    render(<Host />);
    const box = () => screen.getByLabelText("同步删除同名歌词文件（.lrc, .txt）") as HTMLInputElement;
    expect(box().checked).toBe(true);
    fireEvent.click(box());
    fireEvent.click(screen.getByRole("button", { name: "删除到回收站" }));
    expect(onConfirm).toHaveBeenLastCalledWith(false);
    fireEvent.click(screen.getByText("toggle"));
    fireEvent.click(screen.getByText("toggle"));
    expect(box().checked).toBe(true);
    expect(screen.getByText("/lib/song.mp3")).toBeTruthy();
  });

  it("says so without a track", () => {
    render(
      <ThemeProvider>
        <DeleteConfirmDialog open track={null} onClose={() => {}} onConfirm={() => {}} />
      </ThemeProvider>,
    );
    expect(screen.getByText("未找到对应歌曲")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "删除到回收站" })).toBeNull();
  });
});
