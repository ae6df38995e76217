// Examples of earlier tagging sent with batch requests: the library's most recently changed and
// its most-tagged tracks.
import type { AIExample, LibraryStateV2, TrackV2 } from "../foundation/records";
import { trackKey } from "../tags/tagModel";

export const RECENT_EXAMPLES = 5;
export const MOST_TAGGED_EXAMPLES = 5;
export const MAX_EXAMPLES = 10;

interface Candidate {
  track: TrackV2;
  tags: Record<string, string[]>;
  count: number;
}

function candidates(tracks: readonly TrackV2[], doc: LibraryStateV2): Candidate[] {
  const index = new Map<string, { name: string; group: string }>();
  for (const group of doc.tagGroups) {
    for (const tag of group.tags) if (!index.has(tag.id)) index.set(tag.id, { name: tag.name, group: group.name });
  }
  const out: Candidate[] = [];
  for (const track of tracks) {
    const key = trackKey(track);
    const list = key === undefined ? undefined : doc.audioAssignments[key];
    if (!list || list.length === 0) continue;
    const tags: Record<string, string[]> = {};
    let count = 0;
    for (const id of list) {
      const hit = index.get(id);
      if (!hit) continue;
      (tags[hit.group] ??= []).push(hit.name);
      count++;
    }
    if (count > 0) out.push({ track, tags, count });
  }
  return out;
}

const changedAt = (t: TrackV2) => t.systemModifiedAt ?? t.lastModified;

/**
 * Up to five newest and five most-tagged tracks (both sorts stable, so ties keep library order),
 * each track at most once.
 */
export function pickAiExamples(tracks: readonly TrackV2[], doc: LibraryStateV2): AIExample[] {
  const all = candidates(tracks, doc);
  if (all.length === 0) return [];
  const recent = [...all].sort((a, b) => changedAt(b.track) - changedAt(a.track)).slice(0, RECENT_EXAMPLES);
  const tagged = [...all].sort((a, b) => b.count - a.count).slice(0, MOST_TAGGED_EXAMPLES);
  const seen = new Set<string>();
  const out: AIExample[] = [];
  for (const c of [...recent, ...tagged]) {
    if (out.length >= MAX_EXAMPLES) break;
    if (seen.has(c.track.id)) continue;
    seen.add(c.track.id);
    const example: AIExample = { title: c.track.title || c.track.name, tags: c.tags };
    if (c.track.artist) example.artist = c.track.artist;
    out.push(example);
  }
  return out;
}
