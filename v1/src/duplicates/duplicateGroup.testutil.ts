// A duplicate group for the tests: possible, by metadata, the first track kept, named after its paths.
import type { DuplicateGroup, TrackV2 } from "../foundation/records";

export function duplicateGroup(tracks: TrackV2[], extra: Partial<DuplicateGroup> = {}): DuplicateGroup {
  return {
    groupId: tracks.map((x) => x.absPath).join("|"),
    dupType: "possible",
    reason: "metadata",
    similarity: null,
    tracks,
    bestQualityIndex: 0,
    ...extra,
  };
}
