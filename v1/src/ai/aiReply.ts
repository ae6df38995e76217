// The AI service's answer turned into review items: names are matched exactly against the
// vocabulary, and whatever matches nothing is dropped.
import type { AIResponseFromWorker, LibraryStateV2, TrackV2 } from "../foundation/records";
import type { AiPreviewItem, RecommendedTag } from "./previewItem";

type TagMap = Readonly<Record<string, readonly string[] | string | null | undefined>>;

/** The suggested group and tag names that name a group of the document and a tag of that group. */
export function mapTagNames(doc: LibraryStateV2, tags: TagMap | null | undefined): RecommendedTag[] {
  const out: RecommendedTag[] = [];
  for (const [groupName, names] of Object.entries(tags ?? {})) {
    const group = doc.tagGroups.find((g) => g.name === groupName);
    if (!group) continue;
    const list = Array.isArray(names) ? names : typeof names === "string" ? [names] : [];
    for (const name of list) {
      const tag = group.tags.find((t) => t.name === name);
      if (tag) out.push({ tagId: tag.id, tagName: tag.name });
    }
  }
  return out;
}

/** One item per answer entry whose id is a track of the run, in answer order. */
export function mapAiReplyToPreview(
  answer: AIResponseFromWorker,
  tracks: readonly TrackV2[],
  doc: LibraryStateV2,
): AiPreviewItem[] {
  const byId = new Map<string, TrackV2>();
  for (const t of tracks) if (!byId.has(t.id)) byId.set(t.id, t);
  const out: AiPreviewItem[] = [];
  for (const entry of answer.songs ?? []) {
    const track = byId.get(entry.id);
    if (track) out.push({ track, recommendedTags: mapTagNames(doc, entry.tags) });
  }
  return out;
}

/** The answer without the entries whose id was not sent in this request. */
export function keepSentSongs(answer: AIResponseFromWorker, sentIds: ReadonlySet<string>): AIResponseFromWorker {
  const songs = (answer.songs ?? []).filter((s) => {
    if (sentIds.has(s.id)) return true;
    console.warn(`⚠️ AI返回了无效的歌曲ID: ${s.id}，已过滤`);
    return false;
  });
  return { ...answer, songs };
}
