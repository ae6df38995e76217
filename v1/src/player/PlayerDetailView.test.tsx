import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import { Openings } from "../foundation/openings.testutil";
import { plainTrack } from "../library/testTracks.testutil";
import { PlayerDetailView, type PlayerDetailViewProps } from "./PlayerDetailView";

afterEach(cleanup);

const nothing = () => {};
const song = plainTrack("song.mp3", { title: "Song" });

function view(isOpen: boolean, openCount: number): PlayerDetailViewProps {
  return {
    isOpen,
    openCount,
    onClose: nothing,
    currentTrack: song,
    isPlaying: false,
    onTogglePlay: nothing,
    onPrev: nothing,
    onNext: nothing,
    currentTime: 0,
    duration: 0,
    onProgressChange: nothing,
    playMode: "list",
    onTogglePlayMode: nothing,
    volume: 1,
    isMuted: false,
    onVolumeChange: nothing,
    playlist: [song],
    currentIndex: 0,
    onPlayFromList: nothing,
    initialTab: "lyric",
    lyricsStatus: "missing",
    lyrics: [],
    setLyricsDirectly: nothing,
    onRemoveFromQueue: nothing,
    playHistory: [],
    isDesktop: false,
    onSearchLyrics: nothing,
    isLyricPreviewMode: false,
    previewLyrics: [],
    previewActiveIndex: 0,
    onPreviewChangeIndex: nothing,
    onPreviewAdopt: nothing,
    onPreviewCancel: nothing,
  };
}

describe("PlayerDetailView", () => {
  it("opens on the opener's tab from its first paint, not on the tab the last opening left", () => {
    installFakeHost({ get_cover_art: () => null });
    const committed: string[] = [];
    render(
      <Openings
        initial={view(true, 1)}
        states={{ close: view(false, 1), reopen: view(true, 2) }}
        field={() => screen.queryByRole("tab", { selected: true })}
        committed={committed}
      >
        {(shown) => <PlayerDetailView {...shown} />}
      </Openings>,
    );
    fireEvent.click(screen.getByRole("tab", { name: "播放队列" }));
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed).toEqual(["歌词"]);
  });
});
