// The page-side work of an AI batch run on a 50,000-track library with tags on most tracks: the
// examples (once per run), the song inputs of a 5,000-track selection (250 batches of 20), the
// mapping of 250 answers, and applying 5,000 reviewed items in one working copy.
//   npx vitest bench --run bench/ai_batch.bench.ts
import { bench, describe } from "vitest";
import type { AIResponseFromWorker, TrackV2 } from "../src/foundation/records";
import { pickAiExamples } from "../src/ai/aiExamples";
import { buildAiSongInput, chunkTracks } from "../src/ai/aiInputs";
import { applyAiRecommendations } from "../src/ai/aiBatchRun";
import { mapAiReplyToPreview } from "../src/ai/aiReply";
import type { AiPreviewItem } from "../src/ai/previewItem";
import { defaultTagState, trackKey } from "../src/tags/tagModel";
import { seededRandom } from "../src/foundation/seededRandom.testutil";
import { plainTrack } from "../src/library/testTracks.testutil";

const N = 50_000;
const SELECTED = 5_000;
const rnd = seededRandom(7);

const doc = defaultTagState();
const allTags = doc.tagGroups.flatMap((g) => g.tags.map((t) => ({ group: g.name, tag: t })));
const tracks: TrackV2[] = Array.from({ length: N }, (_, i) =>
  plainTrack(`歌手${rnd(400)}/${i}.mp3`, {
    id: "id" + i,
    absPath: `/music/${i}.mp3`,
    lastModified: 1_700_000_000_000 + rnd(1_000_000),
    acoustId: i % 10 === 0 ? "" : "ac" + i,
    title: `歌${i}`,
    artist: `歌手${rnd(400)}`,
  }),
);

for (const t of tracks) {
  if (rnd(10) < 6)
    doc.audioAssignments[trackKey(t)!] = Array.from({ length: 1 + rnd(6) }, () => allTags[rnd(allTags.length)].tag.id);
}
const selection = tracks.slice(0, SELECTED);
const batches = chunkTracks(selection, 20);
const answers: AIResponseFromWorker[] = batches.map((b) => ({
  songs: b.map((t) => {
    const pick = allTags[rnd(allTags.length)];
    return { id: t.id, filePath: t.relPath, tags: { [pick.group]: [pick.tag.name, "不存在"] } };
  }),
}));
const items: AiPreviewItem[] = answers.flatMap((a, i) => mapAiReplyToPreview(a, batches[i], doc));

describe("AI batch run, page side", () => {
  bench("examples from 50,000 tracks", () => {
    pickAiExamples(tracks, doc);
  });
  bench("song inputs of 5,000 selected tracks", () => {
    for (const b of batches) b.map((t) => buildAiSongInput(t, doc, {}, false, "info"));
  });
  bench("mapping 250 answers of 20 songs", () => {
    answers.forEach((a, i) => mapAiReplyToPreview(a, batches[i], doc));
  });
  bench("applying 5,000 reviewed items", () => {
    applyAiRecommendations(doc, items);
  });
});
