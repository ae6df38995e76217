import { describe, expect, it } from "vitest";
import { trackLookup } from "./trackLookup";
import { plainTrack } from "../library/testTracks.testutil";

describe("the player's track lookup", () => {
  it("finds each id's last record, as a map filled in list order does", () => {
    const first = plainTrack("a.mp3", { id: "x" });
    const last = plainTrack("b.mp3", { id: "x" });
    const other = plainTrack("c.mp3");
    const lookup = trackLookup([first, other, last]);
    expect(lookup.get("x")).toBe(last);
    expect(lookup.get(other.id)).toBe(other);
    expect([lookup.has("x"), lookup.has("missing"), lookup.get("missing")]).toEqual([true, false, undefined]);
  });
});
