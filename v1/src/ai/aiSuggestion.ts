// The single-track AI suggestion: the request for one song and the merge of the reviewed tags.
import type { AIRequest, AIResponseFromWorker, LibraryStateV2, TrackV2 } from "../foundation/records";
import { buildAiTagInputs, buildSingleSongInput } from "./aiInputs";
import { mapTagNames } from "./aiReply";
import type { AiPreviewItem } from "./previewItem";
import { fetchWebInfo, type DiscogsSearch } from "./webInfo";

export interface SuggestionDeps {
  callAiTaggingSingle: (request: AIRequest) => Promise<AIResponseFromWorker>;
  searchDiscogs: DiscogsSearch;
}

/**
 * Asks for suggestions for one track whose shown tags are `shownTagNames`. The review item, or
 * null when the answer holds no song. The answer's song id is not checked.
 */
export async function suggestTagsForTrack(
  track: TrackV2,
  shownTagNames: readonly string[],
  doc: LibraryStateV2,
  deps: SuggestionDeps,
): Promise<AiPreviewItem | null> {
  const webInfo = await fetchWebInfo(deps.searchDiscogs, track.title || track.name, track.artist);
  const request: AIRequest = {
    songs: [buildSingleSongInput(track, shownTagNames, webInfo)],
    tags: buildAiTagInputs(doc),
  };
  const answer = await deps.callAiTaggingSingle(request);
  const first = answer.songs?.[0];
  if (!first) return null;
  return { track, recommendedTags: mapTagNames(doc, first.tags) };
}

/** The list under `key` followed by the reviewed ids it does not hold yet; nothing is removed. */
export function mergeSuggestion<T extends LibraryStateV2>(
  doc: T,
  key: string | undefined,
  tagIds: readonly string[],
): T {
  if (!key) return doc;
  const current = doc.audioAssignments[key] ?? [];
  const added = tagIds.filter((id, i) => !current.includes(id) && tagIds.indexOf(id) === i);
  if (added.length === 0) return doc;
  return { ...doc, audioAssignments: { ...doc.audioAssignments, [key]: [...current, ...added] } };
}
