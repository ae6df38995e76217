import { describe, expect, it } from "vitest";
import pageEdits from "../../../tests/fixtures/edits/page_edits.json";
import type { OnlineMetadataResult, TrackMetadataUpdate, TrackV2 } from "../foundation/records";
import { plainTrack } from "../library/testTracks.testutil";
import {
  editFromFields,
  editFromResult,
  fieldsFromTrack,
  simplifiedResult,
  type EditorFields,
  type FieldSelection,
} from "../track/metadataEdit";
import { metadataUpdateArgs } from "./metadataUpdate";

interface PageEdit {
  name: string;
  typed?: Partial<EditorFields>;
  online?: { result: OnlineMetadataResult; selection: FieldSelection };
  args: TrackMetadataUpdate;
}

/** What the page sends for an edit: typed into the editor's fields, or an online result applied. */
function sent(track: TrackV2, e: PageEdit): TrackMetadataUpdate {
  const fields = { ...fieldsFromTrack(track), ...e.typed };
  const edit = e.online
    ? editFromResult(track, fields, simplifiedResult(e.online.result), e.online.selection)
    : editFromFields(track, fields);
  return metadataUpdateArgs(edit);
}

// The core's tests replay these argument objects against real files: they must stay what the page sends.
describe("the page's edits that the core's tests replay", () => {
  const track = pageEdits.track as TrackV2;
  it.each((pageEdits.edits as PageEdit[]).map((e) => [e.name, e] as const))("%s", (_, e) => {
    expect(sent(track, e)).toEqual(e.args);
  });
});

describe("what the single-track save sends", () => {
  const track = plainTrack("A/song.mp3", {
    title: "Old",
    artist: "  Band ",
    album: "Album",
    trackNumber: 2,
    country: "中国",
  });
  it.each<[string, Partial<EditorFields>, TrackMetadataUpdate]>([
    ["nothing typed sends no tag field", {}, { absPath: "/lib/A/song.mp3", country: "中国" }],
    [
      "a field typed as it was shown, blanks around it, is not sent",
      { title: " Old ", artist: "Band" },
      { absPath: "/lib/A/song.mp3", country: "中国" },
    ],
    ["an emptied field is sent empty", { album: " " }, { absPath: "/lib/A/song.mp3", album: "", country: "中国" }],
    [
      "a changed track number is sent",
      { trackNumber: "5b" },
      { absPath: "/lib/A/song.mp3", trackNumber: 5, country: "中国" },
    ],
    ["an emptied track number is not sent", { trackNumber: "" }, { absPath: "/lib/A/song.mp3", country: "中国" }],
    ["the same track number is not sent", { trackNumber: "02" }, { absPath: "/lib/A/song.mp3", country: "中国" }],
    ["a new file name is sent", { fileName: "new" }, { absPath: "/lib/A/song.mp3", fileName: "new", country: "中国" }],
    [
      "a year and a genre typed into empty fields are sent",
      { year: "1999", genre: "Pop" },
      { absPath: "/lib/A/song.mp3", year: "1999", genre: "Pop", country: "中国" },
    ],
  ])("%s", (_, typed, want) => {
    const edit = editFromFields(track, { ...fieldsFromTrack(track), ...typed });
    expect(metadataUpdateArgs(edit)).toEqual({ artistType: null, artistGender: null, ...want });
  });
});
