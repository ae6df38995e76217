import { describe, expect, it } from "vitest";
import { finishSteps } from "../foundation/slices";
import { sortCollator } from "./listPipeline";
import { plainTrack } from "./testTracks.testutil";
import { PREPARE_IN_SLICES_FROM, preparationSteps } from "./usePreparedList";

const bigList = () =>
  Array.from({ length: PREPARE_IN_SLICES_FROM + 10 }, (_, i) =>
    plainTrack(`d${i % 7}/t${i}.mp3`, { title: `T${i % 900}` }),
  );

describe("the preparation of a large list", () => {
  it("leaves nothing to prepare for the list, key and either direction once it has run", () => {
    const tracks = bigList();
    const collator = sortCollator("en");
    const assignments = { [tracks[0].id]: ["x"] };
    const steps = preparationSteps(tracks, "name", "asc", assignments, collator);
    expect(steps).not.toBeNull();
    finishSteps(steps!);
    expect(preparationSteps(tracks, "name", "asc", assignments, collator)).toBeNull();
    expect(preparationSteps(tracks, "name", "desc", assignments, collator)).toBeNull();
    // A new key, tag assignments or list object is prepared again.
    expect(preparationSteps(tracks, "artist", "asc", assignments, collator)).not.toBeNull();
    expect(preparationSteps(tracks, "name", "asc", { ...assignments }, collator)).not.toBeNull();
    expect(preparationSteps([...tracks], "name", "asc", assignments, collator)).not.toBeNull();
  });

  it("orders by the play statistics in the render: it prepares the index and tag lists only", () => {
    const tracks = bigList();
    const collator = sortCollator("en");
    const assignments = {};
    finishSteps(preparationSteps(tracks, "playCount", "asc", assignments, collator)!);
    expect(preparationSteps(tracks, "playCount", "desc", assignments, collator)).toBeNull();
    expect(preparationSteps(tracks, "lastPlayed", "asc", assignments, collator)).toBeNull();
  });
});
