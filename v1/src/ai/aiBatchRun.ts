// The AI batch tagging run over the selected tracks, and the application of the reviewed
// suggestions to the tag-state document.
import type { AIRequest, AIResponseFromWorker, LibraryStateV2, TrackV2 } from "../foundation/records";
import { failureText } from "../foundation/commands";
import { AssignmentDraft } from "../tags/tagModel";
import { aiBatchSize, buildAiSongInput, buildAiTagInputs, chunkTracks, hasAiEnabledGroup } from "./aiInputs";
import { pickAiExamples } from "./aiExamples";
import { keepSentSongs, mapAiReplyToPreview } from "./aiReply";
import { loadBatchLyrics, ONLINE_LOOKUPS_IN_FLIGHT, type LyricFetch } from "./batchLyrics";
import { mapLimited } from "./limited";
import type { AiPreviewItem } from "./previewItem";
import { fetchWebInfo, type DiscogsSearch } from "./webInfo";

export interface AiBatchRunInput {
  allTracks: readonly TrackV2[];
  state: LibraryStateV2;
  selectedIds: ReadonlySet<string>;
  includeLyrics: boolean;
  mediaBaseUrl: string;
}

export interface AiBatchRunDeps {
  callAiTagging: (request: AIRequest) => Promise<AIResponseFromWorker>;
  searchDiscogs: DiscogsSearch;
  fetchLyric?: LyricFetch;
  /** The shell's toast line; without a delay the text stays until replaced. */
  showToast: (text: string, delayMs?: number) => void;
}

/**
 * The run: checks, lyric and web information gathering, then the batches one after the other.
 * Resolves with the review items, or null when the run ended early (its toast then says why).
 */
export async function runAiBatchTagging(input: AiBatchRunInput, deps: AiBatchRunDeps): Promise<AiPreviewItem[] | null> {
  const { state, includeLyrics } = input;
  const { showToast } = deps;
  if (!hasAiEnabledGroup(state)) {
    showToast("请先在标签管理中启用允许AI使用的标签组", 2500);
    return null;
  }
  const chosen = input.allTracks.filter((t) => input.selectedIds.has(t.id));
  if (chosen.length === 0) {
    showToast("请先选择歌曲", 2000);
    return null;
  }
  const batches = chunkTracks(chosen, aiBatchSize(includeLyrics));
  const n = batches.length;
  showToast(`正在分析歌曲，请稍候...（本次需${n}次AI调用）`);
  try {
    let lyrics: Record<string, string> = {};
    if (includeLyrics) {
      showToast("正在加载歌词...");
      lyrics = await loadBatchLyrics(chosen, input.mediaBaseUrl, deps.fetchLyric);
    }
    showToast("正在搜索歌曲信息...");
    const titled = chosen.filter((t) => t.title);
    const infos = await mapLimited(titled, ONLINE_LOOKUPS_IN_FLIGHT, (t) =>
      fetchWebInfo(deps.searchDiscogs, t.title, t.artist),
    );
    const webInfo = new Map<string, string>();
    titled.forEach((t, i) => {
      const text = infos[i];
      if (text) webInfo.set(t.id, text);
    });

    const tags = buildAiTagInputs(state);
    const examples = pickAiExamples(input.allTracks, state);
    const items: AiPreviewItem[] = [];
    for (let i = 0; i < n; i++) {
      showToast(`正在处理第 ${i + 1}/${n} 批...`);
      const batch = batches[i];
      const songs = batch.map((t) => buildAiSongInput(t, state, lyrics, includeLyrics, webInfo.get(t.id)));
      const answer = await deps.callAiTagging({ songs, tags, examples });
      const kept = keepSentSongs(answer, new Set(batch.map((t) => t.id)));
      items.push(...mapAiReplyToPreview(kept, batch, state));
    }
    showToast("");
    return items;
  } catch (e) {
    const message = e instanceof Error || typeof e === "string" ? failureText(e) : "未知错误";
    showToast(`AI分析失败: ${message}`, 3000);
    return null;
  }
}

/**
 * The document with each item's recommended tags appended to its track's list (tags it holds
 * already are not repeated, nothing is removed), in one working copy.
 */
export function applyAiRecommendations<T extends LibraryStateV2>(doc: T, items: readonly AiPreviewItem[]): T {
  const draft = new AssignmentDraft(doc);
  for (const item of items) for (const tag of item.recommendedTags) draft.append(item.track, tag.tagId);
  return draft.finish();
}

/** The tracks that applying the items changes the tags of (the items with suggestions). */
export function suggestedTrackIds(items: readonly AiPreviewItem[]): string[] {
  return items.filter((i) => i.recommendedTags.length > 0).map((i) => i.track.id);
}
