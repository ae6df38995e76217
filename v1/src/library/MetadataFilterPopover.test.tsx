import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { Openings } from "../foundation/openings.testutil";
import { EMPTY_METADATA_FILTER, type MetadataFilter } from "./listPipeline";
import { MetadataFilterPopover } from "./MetadataFilterPopover";

afterEach(cleanup);

const available = { country: ["中国", "日本"], artistType: ["男歌手"], artistGender: [], genre: ["Pop"] };

describe("MetadataFilterPopover", () => {
  it("opens on the applied filter from its first paint, not on the last opening's unconfirmed choice", () => {
    const applied: MetadataFilter = { ...EMPTY_METADATA_FILTER, country: "日本", genre: "Pop" };
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: true, filter: applied }}
        states={{
          close: { open: false, filter: applied },
          reopen: { open: true, filter: applied },
          another: { open: true, filter: { ...EMPTY_METADATA_FILTER, genre: "Pop" } },
        }}
        field={() => screen.queryByRole("button", { name: /^确定/ })}
        committed={committed}
      >
        {(shown) => (
          <MetadataFilterPopover
            open={shown.open}
            anchorRef={createRef<HTMLElement>()}
            filter={shown.filter}
            availableValues={available}
            onConfirm={() => {}}
            onClose={() => {}}
          />
        )}
      </Openings>,
    );
    expect(committed).toEqual(["确定 (2)"]);
    fireEvent.click(screen.getByText("重置"));
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed).toEqual(["确定 (2)"]);
    // A new applied filter while open is the working copy at once.
    fireEvent.click(screen.getByText("重置"));
    committed.length = 0;
    fireEvent.click(screen.getByText("another"));
    expect(committed).toEqual(["确定 (1)"]);
  });
});
