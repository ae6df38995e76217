import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { pickAiExamples } from "./aiExamples";
import { aiDoc } from "./aiTestDoc.testutil";

/** Track i changed at time `changed[i]` with `counts[i]` tags (cycled from the vocabulary). */
function library(changed: number[], counts: number[]) {
  const ids = ["mood:calm", "mood:sad", "lang:zh", "lang:en"];
  const tracks: TrackV2[] = changed.map((t, i) => track(`s${i}.mp3`, { title: `S${i}`, systemModifiedAt: t }));
  const assignments: Record<string, string[]> = {};
  tracks.forEach((t, i) => {
    if (counts[i] > 0) assignments[t.id] = ids.slice(0, counts[i]);
  });
  return { tracks, doc: aiDoc(assignments) };
}

const titles = (examples: { title: string }[]) => examples.map((e) => e.title);

describe("pickAiExamples", () => {
  it("sends the five newest, then the five most tagged, without repeats", () => {
    // Twelve tagged tracks: s11..s7 are newest; s0..s4 carry the most tags.
    const { tracks, doc } = library(
      Array.from({ length: 12 }, (_, i) => i),
      [4, 4, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1],
    );
    expect(titles(pickAiExamples(tracks, doc))).toEqual(["S11", "S10", "S9", "S8", "S7", "S0", "S1", "S2", "S3", "S4"]);
  });

  it("sends a track among both only once, and ties keep library order", () => {
    const { tracks, doc } = library([5, 5, 5, 5, 5, 5, 5], [1, 1, 1, 1, 1, 2, 1]);
    expect(titles(pickAiExamples(tracks, doc))).toEqual(["S0", "S1", "S2", "S3", "S4", "S5"]);
  });

  it("groups the names by group in list order and falls back to the file name and lastModified", () => {
    const a = track("a.mp3", { artist: "Ar", acoustId: "ac-1", lastModified: 9 });
    const b = track("b.mp3", { title: "B", lastModified: 1 });
    const doc = aiDoc({ "ac-1": ["lang:en", "mood:sad", "gone", "lang:zh"], [b.id]: ["mood:calm"] });
    expect(pickAiExamples([b, a], doc)).toEqual([
      { title: "a.mp3", artist: "Ar", tags: { 语言: ["英文", "中文"], 情绪: ["悲伤"] } },
      { title: "B", tags: { 情绪: ["平静"] } },
    ]);
  });

  it.each<[string, Record<string, string[]>]>([
    ["no track has tags", {}],
    ["only ids no group defines", { "id-a.mp3": ["gone"] }],
  ])("sends none when %s", (_, assignments) => {
    expect(pickAiExamples([track("a.mp3")], aiDoc(assignments))).toEqual([]);
  });
});
