// Two AI batch runs started one after the other, whose answers arrive in either order and at
// different spacings: the review always shows the later run, with its own rows, choices and
// suggestions, and the earlier run's answer and toasts never reach the page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { useState } from "react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import type { AIRequest, LibraryStateV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { AiBatchTagDialog } from "./AiBatchTagDialog";
import { aiDoc } from "./aiTestDoc.testutil";
import { useAiBatchRun } from "./useAiBatchRun";

// Both files carry acoustic ids: the page sends and matches the answer by track id, and the
// review keys its rows by track id too.
const first = track("first.mp3", { acoustId: "acoust-first" });
const second = track("second.mp3", { acoustId: "acoust-second" });
const doc = aiDoc();

interface Harness {
  select: (ids: ReadonlySet<string>) => void;
  press: () => void;
}

function Shell({ harness, toasts }: { harness: Harness; toasts: string[] }) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [state, setState] = useState<LibraryStateV2>(doc);
  const run = useAiBatchRun({
    allTracks: [first, second],
    tagState: state,
    setTagState: setState,
    selectedIds: selected,
    aiIncludeLyrics: false,
    mediaBaseUrl: "",
    showToast: (text) => toasts.push(text),
    onTracksTouched: () => {},
    onClearSelection: () => setSelected(new Set()),
  });
  harness.select = setSelected;
  harness.press = run.onOpenAIBatchTagger;
  return (
    <AiBatchTagDialog
      open={run.reviewOpen}
      previewItems={run.previewItems}
      state={state}
      onApply={run.applyAiRecommendations}
      onClose={run.closeReview}
    />
  );
}

/** An AI fake answering each call after the delay given for the song it was sent. */
function fakeAi(delayFor: Record<string, number>) {
  const sent: string[][] = [];
  installFakeHost({
    search_discogs: () => null,
    call_ai_tagging: (args) => {
      const request = args.request as AIRequest;
      sent.push(request.songs.map((s) => s.id));
      const answer = {
        songs: request.songs.map((s) => ({ id: s.id, filePath: s.filePath, tags: { 语言: ["中文"] } })),
      };
      return new Promise((resolve) => setTimeout(() => resolve(answer), delayFor[request.songs[0].id]));
    },
  });
  return sent;
}

const rowOf = (id: string) => document.querySelector(`[data-ai-row="${id}"]`);
const footer = () => screen.queryByTestId("ai-chosen-count")?.textContent ?? null;
const applyDisabled = () => (screen.getByRole("button", { name: "确认应用" }) as HTMLButtonElement).disabled;

function expectSecondShown() {
  expect(rowOf(second.id)).not.toBeNull();
  expect(rowOf(first.id)).toBeNull();
  expect(footer()).toBe("已选择 1 / 1 首");
  expect(applyDisabled()).toBe(false);
  expect(rowOf(second.id)!.querySelector('[data-testid="ai-suggested-tags"]')!.textContent).toContain("中文");
  expect(screen.queryByText("无推荐")).toBeNull();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("overlapping AI batch runs", () => {
  // [case, delay of the first run's answer, delay of the second run's answer] in ms after its call.
  it.each<[string, number, number]>([
    ["the first answers 5 ms before the second", 100, 105],
    ["the first answers 1.5 s before the second", 100, 1600],
    ["the second answers 5 ms before the first", 105, 100],
    ["the second answers 1.5 s before the first", 1600, 100],
  ])("%s: the later run is reviewed", async (_, firstDelay, secondDelay) => {
    const sent = fakeAi({ [first.id]: firstDelay, [second.id]: secondDelay });
    const toasts: string[] = [];
    const harness: Harness = { select: () => {}, press: () => {} };
    render(
      <ThemeProvider>
        <Shell harness={harness} toasts={toasts} />
      </ThemeProvider>,
    );
    // Tick one track and press; untick it, tick the other and press again.
    act(() => harness.select(new Set([first.id])));
    act(() => harness.press());
    await advance(0);
    act(() => harness.select(new Set([second.id])));
    act(() => harness.press());
    await advance(0);
    expect(sent).toEqual([[first.id], [second.id]]);

    // After the earlier answer only, and after both: nothing but the second run ever shows.
    const early = Math.min(firstDelay, secondDelay);
    const late = Math.max(firstDelay, secondDelay);
    await advance(early);
    if (secondDelay === early) expectSecondShown();
    else expect(footer()).toBeNull();
    await advance(late - early);
    expectSecondShown();
    await advance(2000);
    expectSecondShown();
    // The earlier run stopped speaking once the later one started; the later one cleared its toasts.
    expect(toasts.at(-1)).toBe("");
    expect(toasts.filter((t) => t === "").length).toBe(1);
  });
});
