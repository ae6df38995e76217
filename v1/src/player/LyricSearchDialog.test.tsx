import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Openings } from "../foundation/openings.testutil";
import { plainTrack } from "../library/testTracks.testutil";
import { LyricSearchDialog } from "./LyricSearchDialog";

afterEach(cleanup);

describe("LyricSearchDialog", () => {
  it("opens on the track's query in its first paint, keeps it for the same track and starts afresh for another", () => {
    const track = plainTrack("song.mp3", { id: "t1", lastModified: 1, title: "Old", artist: "Band" });
    const other = plainTrack("other.mp3", { id: "t2", lastModified: 2, title: "Other" });
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: false, track }}
        states={{ open: { open: true, track }, close: { open: false, track }, next: { open: true, track: other } }}
        field={() => screen.queryByPlaceholderText("歌曲名称...")}
        committed={committed}
      >
        {(shown) => <LyricSearchDialog open={shown.open} onClose={() => {}} track={shown.track} onPreview={() => {}} />}
      </Openings>,
    );
    fireEvent.click(screen.getByText("open"));
    expect(committed).toEqual(["Old"]);
    fireEvent.change(screen.getByPlaceholderText("歌曲名称..."), { target: { value: "Typed" } });
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("open"));
    expect(committed).toEqual(["Typed"]);
    committed.length = 0;
    fireEvent.click(screen.getByText("next"));
    expect(committed).toEqual(["Other"]);
  });
});
