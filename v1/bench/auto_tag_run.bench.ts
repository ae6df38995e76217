// A rule run over 50,000 generated tracks with 10 rules (text, regex and duration conditions,
// "and" and "or"), as the rules dialog starts it: slices of 50, a zero-length timer after every
// fourth slice. Also prints the longest stretch between two pauses (one frame of the page).
//   npx vitest bench --run bench/auto_tag_run.bench.ts
import { bench, describe } from "vitest";
import type { AutoTagRule, RuleCondition, TrackV2 } from "../src/foundation/records";
import { pauseForPage, runAutoTagRules } from "../src/tags/autoTagRun";
import { defaultTagState } from "../src/tags/tagModel";
import { seededRandom } from "../src/foundation/seededRandom.testutil";

const N = 50_000;
const FORMATS = ["mp3", "flac", "m4a", "ogg", "opus", "wav"];
const WORDS = "爱情 月光 夜空 後來 國語 心雨 晴天 海洋 Love Night Rain Summer Blue Live Remix".split(" ");
const rnd = seededRandom(11);
const word = () => WORDS[rnd(WORDS.length)];

const tracks: TrackV2[] = Array.from({ length: N }, (_, i) => {
  const format = FORMATS[rnd(FORMATS.length)];
  const folder = `歌手${rnd(400)}/专辑${rnd(12)}`;
  const name = `${i} ${word()} ${word()}.${format}`;
  return {
    id: "id" + i,
    name,
    relPath: `${folder}/${name}`,
    absPath: `/music/${folder}/${name}`,
    size: 1_000_000 + rnd(9_000_000),
    lastModified: 1_700_000_000_000 + i,
    fileHash: "",
    acoustId: i % 10 === 0 ? "" : "ac" + (i % 40_000),
    duration: rnd(600) + rnd(1000) / 1000,
    format,
    title: rnd(5) === 0 ? undefined : `${word()}${word()}`,
    artist: `歌手${rnd(400)}`,
    album: `专辑${rnd(12)}`,
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
  };
});

const c = (field: string, operator: string, value?: unknown, caseSensitive = false): RuleCondition => ({
  id: `cond_${field}_${operator}`,
  field,
  operator,
  value,
  caseSensitive,
});
const tags = defaultTagState().tagGroups.flatMap((g) => g.tags.map((t) => t.id));
const CONDITIONS: [RuleCondition[], "and" | "or"][] = [
  [[c("format", "equals", "flac")], "and"],
  [[c("title", "contains", "love"), c("format", "equals", "mp3")], "or"],
  [[c("filename", "regex", "(live|remix)$")], "and"],
  [[c("duration", "greaterThan", 300), c("format", "notEquals", "wav")], "and"],
  [[c("artist", "startsWith", "歌手1"), c("album", "endsWith", "3")], "and"],
  [[c("title", "isEmpty")], "and"],
  [[c("path", "contains", "专辑7", true)], "and"],
  [[c("duration", "lessThan", "60"), c("fullFilename", "notContains", "Rain")], "or"],
  [[c("absPath", "regex", "^/music/歌手(\\d)\\d?/"), c("title", "regex", "[unclosed")], "or"],
  [[c("format", "isNotEmpty"), c("duration", "notEquals", "abc")], "and"],
];
const rules: AutoTagRule[] = CONDITIONS.map(([conditions, conditionLogic], i) => ({
  id: `rule_${i}`,
  name: `rule ${i}`,
  enabled: true,
  order: i,
  conditions,
  conditionLogic,
  actions: [{ type: "addTag", tagIds: [tags[i * 3], tags[i * 3 + 1]] }],
  createdAt: 0,
  updatedAt: 0,
}));
const doc = defaultTagState();

// One run with the pauses timed: the longest stretch of work between two pauses.
{
  let last = performance.now();
  let longest = 0;
  const begin = last;
  const { added } = await runAutoTagRules(doc, tracks, rules, {
    pause: async () => {
      longest = Math.max(longest, performance.now() - last);
      await pauseForPage();
      last = performance.now();
    },
  });
  longest = Math.max(longest, performance.now() - last);
  console.log(
    `rule run: ${N} tracks x ${rules.length} rules, ${added} tags added, ` +
      `${(performance.now() - begin).toFixed(1)} ms in all, longest frame ${longest.toFixed(2)} ms`,
  );
}

describe("auto-tag rule run, 50,000 tracks x 10 rules", () => {
  bench("whole run with zero-length timer pauses", async () => {
    await runAutoTagRules(doc, tracks, rules);
  });
  bench("evaluation and appends only (no pauses)", async () => {
    await runAutoTagRules(doc, tracks, rules, { pause: async () => {} });
  });
});
