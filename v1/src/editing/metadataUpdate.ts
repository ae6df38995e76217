// The arguments of the single-track save: only what the user changed goes into the file.
import type { TrackMetadataUpdate } from "../foundation/records";
import type { ArtistFacts, EditedValues, TrackMetadataEdit } from "./useTrackEdits";

const TAG_TEXTS = ["title", "artist", "album", "year", "genre"] as const satisfies readonly (keyof EditedValues)[];
const FACTS = ["country", "artistType", "artistGender"] as const satisfies readonly (keyof ArtistFacts)[];

/**
 * `update_track_metadata`'s arguments for an edit record. A tag field and the file name are sent
 * only when the edit's value differs from what the editor showed: the core writes nothing for a
 * field it is not sent, so a field the user left alone keeps its item as the file stores it
 * (shown empty because the reader cannot read it, shown repaired, shown with its white space
 * tidied). A field the user emptied is sent empty and removes the item; a track number the user
 * emptied is not sent (the save cannot remove one). The artist facts live in the library cache
 * only and are sent as they stand, an empty one as null (null keeps the stored value).
 */
export function metadataUpdateArgs(edit: TrackMetadataEdit): TrackMetadataUpdate {
  const args: TrackMetadataUpdate = { absPath: edit.absPath };
  for (const key of TAG_TEXTS) {
    if (edit[key] !== edit.shown[key]) args[key] = edit[key];
  }
  if (edit.trackNumber !== null && edit.trackNumber !== edit.shown.trackNumber) args.trackNumber = edit.trackNumber;
  if (edit.fileName !== edit.shown.fileName) args.fileName = edit.fileName;
  const orNull = (v: string) => (v ? v : null);
  args.country = orNull(edit.country);
  args.artistType = orNull(edit.artistType);
  args.artistGender = orNull(edit.artistGender);
  return args;
}

/**
 * Whether the save of `edit` would change nothing: it sends no tag field and no file name, and
 * its artist facts are those the editor showed.
 */
export function changesNothing(edit: TrackMetadataEdit): boolean {
  const args = metadataUpdateArgs(edit);
  const sent = [...TAG_TEXTS, "trackNumber", "fileName"] as const;
  return sent.every((key) => !(key in args)) && FACTS.every((key) => edit[key] === edit.shown[key]);
}
