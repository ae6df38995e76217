// What the page sends the AI tagging service about songs and the tag vocabulary.
import type { AISongInput, AITagInput, LibraryStateV2, TrackV2 } from "../foundation/records";
import { getTrackTagIds } from "../tags/tagModel";

/** Songs per request without lyrics, and with lyrics (lyrics make requests much larger). */
export const AI_BATCH_SIZE = 20;
export const AI_BATCH_SIZE_WITH_LYRICS = 10;

/** Whether some group may be used by the AI service and has at least one tag to offer. */
export function hasAiEnabledGroup(doc: LibraryStateV2): boolean {
  return doc.tagGroups.some((g) => g.aiEnabled === true && g.tags.length > 0);
}

export function aiBatchSize(includeLyrics: boolean): number {
  return includeLyrics ? AI_BATCH_SIZE_WITH_LYRICS : AI_BATCH_SIZE;
}

/** Consecutive slices of `size`, the last one shorter; an empty list gives none. */
export function chunkTracks<T>(tracks: readonly T[], size = AI_BATCH_SIZE): T[][] {
  const step = Math.max(1, Math.floor(size));
  const out: T[][] = [];
  for (let i = 0; i < tracks.length; i += step) out.push(tracks.slice(i, i + step));
  return out;
}

// One name index per document: the document is immutable, and a run builds many songs from one.
const namesByDoc = new WeakMap<LibraryStateV2, Map<string, string>>();

/** Tag id -> name, the first group in document order that holds the id giving the name. */
function firstTagNames(doc: LibraryStateV2): Map<string, string> {
  const known = namesByDoc.get(doc);
  if (known) return known;
  const names = new Map<string, string>();
  namesByDoc.set(doc, names);
  for (const group of doc.tagGroups) {
    for (const tag of group.tags) if (!names.has(tag.id)) names.set(tag.id, tag.name);
  }
  return names;
}

/** The names of the track's assigned tags in assignment order; ids no group defines are skipped. */
export function existingTagNames(
  doc: LibraryStateV2,
  track: Pick<TrackV2, "id" | "acoustId">,
  names: ReadonlyMap<string, string> = firstTagNames(doc),
): string[] {
  const out: string[] = [];
  for (const id of getTrackTagIds(doc, track)) {
    const name = names.get(id);
    if (name !== undefined) out.push(name);
  }
  return out;
}

/** The fields every song input carries; members without a value are left out. */
function songBase(track: TrackV2): AISongInput {
  const song: AISongInput = { id: track.id, filePath: track.relPath || track.name };
  if (track.title) song.title = track.title;
  if (track.artist) song.artist = track.artist;
  if (track.album) song.album = track.album;
  return song;
}

/** One song of a batch request. */
export function buildAiSongInput(
  track: TrackV2,
  doc: LibraryStateV2,
  lyrics: Readonly<Record<string, string>>,
  includeLyrics: boolean,
  webInfo: string | null | undefined,
): AISongInput {
  const song = songBase(track);
  const existing = existingTagNames(doc, track);
  if (existing.length > 0) song.existingTags = existing;
  const lyric = lyrics[track.id];
  if (includeLyrics && lyric) song.lyrics = lyric;
  if (webInfo) song.webInfo = webInfo;
  return song;
}

/** The one song of a single-track request: its existing tags are always sent, possibly none. */
export function buildSingleSongInput(
  track: TrackV2,
  existingTags: readonly string[],
  webInfo: string | null | undefined,
): AISongInput {
  const song = songBase(track);
  song.existingTags = [...existingTags];
  if (webInfo) song.webInfo = webInfo;
  return song;
}

/** One entry per AI-enabled group that has tags, in document order. */
export function buildAiTagInputs(doc: LibraryStateV2): AITagInput[] {
  return doc.tagGroups
    .filter((g) => g.aiEnabled === true && g.tags.length > 0)
    .map((g) => {
      const input: AITagInput = { groupName: g.name, tags: g.tags.map((t) => t.name) };
      if (g.aiDescription) input.description = g.aiDescription;
      return input;
    });
}
