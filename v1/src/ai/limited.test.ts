import { describe, expect, it } from "vitest";
import { mapLimited } from "./limited";

describe("mapLimited", () => {
  it.each([
    [0, 3],
    [2, 6],
    [10, 3],
    [10, 1],
  ])("%i items, %i at a time: results in order, never more in flight", async (n, limit) => {
    let inFlight = 0;
    let most = 0;
    const out = await mapLimited(
      Array.from({ length: n }, (_, i) => i),
      limit,
      async (x) => {
        most = Math.max(most, ++inFlight);
        await new Promise((r) => setTimeout(r, (x * 7) % 3));
        inFlight--;
        return x * 2;
      },
    );
    expect(out).toEqual(Array.from({ length: n }, (_, i) => i * 2));
    expect(most).toBe(Math.min(n, limit));
  });
});
