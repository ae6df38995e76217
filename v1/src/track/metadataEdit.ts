// What the metadata editor and the online lookup compute: the editor's fields from a track, the
// edit record handed to the shell's save, the chosen online result in Simplified characters, and
// whether applying it would change anything.
import type { OnlineMetadataResult, TrackV2 } from "../foundation/records";
import type { ArtistFacts, EditedValues, TrackMetadataEdit } from "../editing/useTrackEdits";
import { foldTraditional } from "../library/searchText";

/** The editor's text fields. */
export interface EditorFields {
  title: string;
  artist: string;
  album: string;
  year: string;
  genre: string;
  trackNumber: string;
  country: string;
  artistType: string;
  artistGender: string;
  fileName: string;
}

/** The text fields that the online lookup can fill, in the order the preview lists them. */
export const TEXT_FIELDS = ["title", "artist", "album", "year", "genre"] as const;
/** The artist facts; the editor shows them read-only. */
export const FACT_FIELDS = ["country", "artistType", "artistGender"] as const;

export type OnlineField = (typeof TEXT_FIELDS)[number] | "trackNumber" | (typeof FACT_FIELDS)[number] | "cover";
export type FieldSelection = Record<OnlineField, boolean>;

export const ONLINE_FIELDS: readonly OnlineField[] = [...TEXT_FIELDS, "trackNumber", ...FACT_FIELDS, "cover"];

export function allFields(on: boolean): FieldSelection {
  return Object.fromEntries(ONLINE_FIELDS.map((f) => [f, on])) as FieldSelection;
}

export function fieldsFromTrack(track: TrackV2): EditorFields {
  return {
    title: track.title ?? "",
    artist: track.artist ?? "",
    album: track.album ?? "",
    year: track.year ?? "",
    genre: track.genre ?? "",
    trackNumber: track.trackNumber === undefined || track.trackNumber === null ? "" : String(track.trackNumber),
    country: track.country ?? "",
    artistType: track.artistType ?? "",
    artistGender: track.artistGender ?? "",
    fileName: track.name,
  };
}

/** The editor's fields holding an edit record's values again (a save that failed). */
export function fieldsFromEdit(edit: TrackMetadataEdit): EditorFields {
  return {
    title: edit.title,
    artist: edit.artist,
    album: edit.album,
    year: edit.year,
    genre: edit.genre,
    trackNumber: edit.trackNumber === null ? "" : String(edit.trackNumber),
    country: edit.country,
    artistType: edit.artistType,
    artistGender: edit.artistGender,
    fileName: edit.fileName,
  };
}

/**
 * The leading decimal integer of the trimmed text, sign included ("3b" gives 3); null for an
 * empty text, one that does not start with a number, or 0.
 */
export function parseTrackNumber(text: string): number | null {
  const m = /^[+-]?\d+/.exec(text.trim());
  if (!m) return null;
  const n = Number.parseInt(m[0], 10);
  return n === 0 || !Number.isFinite(n) ? null : n;
}

/** The values the edit record takes from the editor's fields. */
function editedValues(f: EditorFields): EditedValues {
  return {
    title: f.title.trim(),
    artist: f.artist.trim(),
    album: f.album.trim(),
    year: f.year.trim(),
    genre: f.genre.trim(),
    trackNumber: parseTrackNumber(f.trackNumber),
    fileName: f.fileName.trim(),
  };
}

/** The artist facts the edit record takes from the editor's fields. */
function artistFacts(f: EditorFields): ArtistFacts {
  return { country: f.country.trim(), artistType: f.artistType.trim(), artistGender: f.artistGender.trim() };
}

/** The edit record of the editor's fields as they stand, with what the editor showed for the track. */
export function editFromFields(track: TrackV2, f: EditorFields): TrackMetadataEdit {
  const shown = fieldsFromTrack(track);
  return {
    trackId: track.id,
    absPath: track.absPath,
    ...editedValues(f),
    ...artistFacts(f),
    shown: { ...editedValues(shown), ...artistFacts(shown) },
  };
}

/**
 * The edit record of an applied online result: each ticked field takes the result's value when
 * it has a non-empty one, every other field keeps the editor's.
 */
export function editFromResult(
  track: TrackV2,
  f: EditorFields,
  result: OnlineMetadataResult,
  selection: FieldSelection,
): TrackMetadataEdit {
  const edit = editFromFields(track, f);
  for (const key of [...TEXT_FIELDS, ...FACT_FIELDS]) {
    const found = result[key]?.trim();
    if (selection[key] && found) edit[key] = found;
  }
  if (selection.trackNumber && result.trackNumber !== null && result.trackNumber !== undefined) {
    edit.trackNumber = result.trackNumber;
  }
  return edit;
}

/** The result with its title, artist and album in Simplified characters. */
export function simplifiedResult(result: OnlineMetadataResult): OnlineMetadataResult {
  return {
    ...result,
    title: foldTraditional(result.title),
    artist: foldTraditional(result.artist),
    album: result.album === null || result.album === undefined ? result.album : foldTraditional(result.album),
  };
}

/**
 * Whether applying the (converted) result with this selection changes anything: a ticked text
 * field whose new value is non-empty and differs from the track's, a ticked track number that
 * differs, a ticked artist fact with any value, or a ticked cover that has loaded.
 */
export function wouldChange(
  track: TrackV2,
  result: OnlineMetadataResult,
  selection: FieldSelection,
  coverLoaded: boolean,
): boolean {
  for (const key of TEXT_FIELDS) {
    const value = result[key] ?? "";
    if (selection[key] && value !== "" && value !== (track[key] ?? "")) return true;
  }
  if (
    selection.trackNumber &&
    result.trackNumber !== null &&
    result.trackNumber !== undefined &&
    result.trackNumber !== track.trackNumber
  ) {
    return true;
  }
  for (const key of FACT_FIELDS) {
    if (selection[key] && (result[key] ?? "") !== "") return true;
  }
  return selection.cover && coverLoaded;
}
