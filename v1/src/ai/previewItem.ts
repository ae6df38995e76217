// The unit the AI review dialog works on: one track with the tags of the vocabulary suggested for it.
import type { TrackV2 } from "../foundation/records";

export interface RecommendedTag {
  tagId: string;
  tagName: string;
}

export interface AiPreviewItem {
  track: TrackV2;
  recommendedTags: RecommendedTag[];
}
