import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import { Openings } from "../foundation/openings.testutil";
import { plainTrack } from "../library/testTracks.testutil";
import { MoveToDirectoryDialog } from "./MoveToDirectoryDialog";

afterEach(cleanup);

describe("MoveToDirectoryDialog", () => {
  it("opens again without the last opening's failed move, from its first paint", async () => {
    installFakeHost({
      move_track_to_directory: () => {
        throw "target exists";
      },
    });
    const song = plainTrack("A/song.mp3");
    const tracks = [song, plainTrack("B/other.mp3")];
    const committed: string[] = [];
    render(
      <Openings
        initial={{ isOpen: true }}
        states={{ close: { isOpen: false }, reopen: { isOpen: true } }}
        field={() => screen.queryByRole("dialog", { name: "移动到目录" })}
        committed={committed}
      >
        {(shown) => (
          <MoveToDirectoryDialog
            track={song}
            libraryRoot="/lib"
            isOpen={shown.isOpen}
            onClose={() => {}}
            onMoved={() => {}}
            allTracks={tracks}
          />
        )}
      </Openings>,
    );
    fireEvent.click(screen.getByText("B"));
    fireEvent.click(screen.getByRole("button", { name: "移动" }));
    await waitFor(() => expect(screen.getByText("移动文件失败")).toBeTruthy());
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed.length).toBeGreaterThan(0);
    expect(committed.filter((text) => text.includes("移动文件失败"))).toEqual([]);
  });
});
