import { describe, expect, it } from "vitest";
import type { AutoTagRule, LibraryStateV2, RuleCondition, TrackV2 } from "../foundation/records";
import {
  actionTagNames,
  changeConditionField,
  describeCondition,
  describeConditions,
  evaluateCondition,
  findRuleMatches,
  newRule,
  ruleFieldValue,
  ruleMatches,
  ruleSaveProblem,
  saveRule,
  toggleRuleTag,
} from "./autoTagRules";
import { runAutoTagRules } from "./autoTagRun";
import { plainTrack } from "../library/testTracks.testutil";

function track(over: Partial<TrackV2> = {}): TrackV2 {
  return plainTrack("a/My Song.live.flac", { id: "id1", ...over });
}

const cond = (field: string, operator: string, value?: unknown, caseSensitive?: boolean): RuleCondition => ({
  id: "c",
  field,
  operator,
  value,
  caseSensitive,
});

function rule(conditions: RuleCondition[], over: Partial<AutoTagRule> = {}): AutoTagRule {
  return {
    id: "r",
    name: "n",
    enabled: true,
    order: 0,
    conditions,
    conditionLogic: "and",
    actions: [{ type: "addTag", tagIds: ["T"] }],
    createdAt: 1,
    updatedAt: 1,
    ...over,
  };
}

describe("field values", () => {
  it.each([
    ["filename", { name: "a.b.mp3" }, "a.b"],
    ["filename", { name: "noext" }, "noext"],
    ["filename", { name: ".hidden" }, ""],
    ["filename", { name: undefined }, ""],
    ["fullFilename", { name: "a.b.mp3" }, "a.b.mp3"],
    ["title", {}, ""],
    ["path", { relPath: "x/y.mp3" }, "x/y.mp3"],
    ["format", { format: "flac" }, "flac"],
    ["duration", {}, 0],
    ["duration", { duration: 12.5 }, 12.5],
    ["nope", {}, undefined],
  ] as const)("%s of %j is %j", (field, over, expected) => {
    expect(ruleFieldValue(track(over as Partial<TrackV2>), field)).toBe(expected);
  });
});

describe("evaluateCondition", () => {
  const t = track({ title: "Hello World", artist: "   ", format: "flac", duration: 300.5 });
  it.each([
    ["title", "contains", "world", undefined, true],
    ["title", "contains", "world", true, false],
    ["title", "contains", " world", undefined, true],
    ["title", "contains", "World ", undefined, false], // nothing is trimmed
    ["title", "notContains", "xyz", undefined, true],
    ["title", "equals", "hello world", undefined, true],
    ["title", "equals", "hello world", true, false],
    ["title", "notEquals", "hello", undefined, true],
    ["title", "startsWith", "HELLO", undefined, true],
    ["title", "endsWith", "world", undefined, true],
    ["title", "contains", undefined, undefined, true], // absent value: the empty text
    ["artist", "isEmpty", undefined, undefined, true], // three spaces are empty
    ["artist", "isNotEmpty", undefined, undefined, false],
    ["artist", "equals", "", undefined, false], // but not equal to ""
    ["title", "regex", "^hello", undefined, true],
    ["title", "regex", "^hello", true, false],
    ["title", "regex", "o w", undefined, true], // unanchored
    ["title", "regex", "[unclosed", undefined, false],
    ["title", "greaterThan", "1", undefined, false], // a number operator on a text field
    ["title", "bogus", "x", undefined, false],
    ["nope", "contains", "", undefined, false],
    ["duration", "greaterThan", 300, undefined, true],
    ["duration", "greaterThan", 300.5, undefined, false],
    ["duration", "lessThan", "301", undefined, true],
    ["duration", "equals", 300.5, undefined, true],
    ["duration", "equals", "abc", undefined, false],
    ["duration", "notEquals", "abc", undefined, true], // NaN: only notEquals holds
    ["duration", "greaterThan", undefined, undefined, false],
    ["duration", "notEquals", undefined, undefined, true],
    ["duration", "contains", "3", undefined, false],
  ] as const)("%s %s %j (case %s) -> %s", (field, op, value, cs, expected) => {
    expect(evaluateCondition(t, cond(field, op, value, cs))).toBe(expected);
  });

  it("duration without a value is 0, and an empty text compares as 0", () => {
    expect(evaluateCondition(track(), cond("duration", "equals", ""))).toBe(true);
    expect(evaluateCondition(track(), cond("duration", "greaterThan", 300))).toBe(false);
  });
});

describe("rules", () => {
  const mp3 = track({ title: "Love Song", format: "mp3" });
  const either = rule([cond("title", "contains", "love"), cond("format", "equals", "flac")], { conditionLogic: "or" });

  it("'or' matches on one condition and names only the holding one as reason", () => {
    expect(ruleMatches(mp3, either)).toBe(true);
    expect(findRuleMatches([mp3], either)).toEqual([{ track: mp3, reasons: ['歌曲标题 包含 "love"'] }]);
    expect(ruleMatches(mp3, { ...either, conditionLogic: "and" })).toBe(false);
  });

  it("a disabled rule or one without conditions matches nothing", () => {
    expect(findRuleMatches([mp3], { ...either, enabled: false })).toEqual([]);
    expect(ruleMatches(mp3, rule([]))).toBe(false);
  });

  it("descriptions", () => {
    expect(describeCondition(cond("artist", "isEmpty", "x"))).toBe("艺术家 为空");
    expect(describeCondition(cond("duration", "greaterThan", 300))).toBe('时长 大于 "300"');
    expect(describeCondition(cond("odd", "weird", "v"))).toBe('odd weird "v"');
    expect(describeConditions(either)).toBe('歌曲标题 包含 "love" 或 格式 等于 "flac"');
    expect(describeConditions({ ...either, conditionLogic: "and" })).toBe('歌曲标题 包含 "love" 且 格式 等于 "flac"');
  });

  it("action tag names skip unknown ids and other action types", () => {
    const doc: LibraryStateV2 = {
      version: 2,
      tagGroups: [{ id: "g", name: "G", order: 1, color: "slate", tags: [{ id: "T", groupId: "g", name: "Tee" }] }],
      audioAssignments: {},
    };
    const r = rule([], {
      actions: [
        { type: "addTag", tagIds: ["gone", "T"] },
        { type: "other", tagIds: ["T"] },
      ],
    });
    expect(actionTagNames(r, doc)).toEqual(["Tee"]);
  });

  it("a new rule and its saving", () => {
    const r = newRule(3, 1000);
    expect(r.id).toMatch(/^rule_1000_[0-9a-z]{9}$/);
    expect(r.conditions[0].id).toMatch(/^cond_1000_[0-9a-z]{9}$/);
    expect(r).toMatchObject({
      name: "",
      enabled: true,
      order: 3,
      conditionLogic: "and",
      createdAt: 1000,
      updatedAt: 1000,
    });
    expect(r.conditions[0]).toMatchObject({ field: "title", operator: "contains", value: "", caseSensitive: false });
    const list = saveRule([rule([]), rule([], { id: "x" })], { ...r, order: 99 }, 2000);
    expect(list[2]).toMatchObject({ id: r.id, order: 2, updatedAt: 1000 });
    const again = saveRule(list, { ...list[2], name: "改" }, 3000);
    expect(again[2]).toMatchObject({ id: r.id, name: "改", order: 2, createdAt: 1000, updatedAt: 3000 });
  });

  it.each([
    [{ name: "  " }, "请输入规则名称"],
    [{ name: " a ", conditions: [] }, "请至少添加一个条件"],
    [{ name: "a", actions: [] }, "请至少选择一个标签"],
    [{ name: "a", actions: [{ type: "addTag", tagIds: [] }] }, "请至少选择一个标签"],
    [{ name: " a " }, null],
  ] as [Partial<AutoTagRule>, string | null][])("saving %j: %s", (over, problem) => {
    expect(ruleSaveProblem(rule([cond("title", "contains", "")], over))).toBe(problem);
  });

  it("editor helpers: a tag chip toggles into one action; a field change resets the operator", () => {
    const r = toggleRuleTag(toggleRuleTag(rule([], { actions: [{ type: "addTag", tagIds: ["A"] }] }), "B"), "A");
    expect(r.actions).toEqual([{ type: "addTag", tagIds: ["B"] }]);
    expect(changeConditionField(cond("title", "regex", "x"), "duration")).toMatchObject({
      operator: "equals",
      value: "x",
    });
    expect(changeConditionField(cond("duration", "lessThan", 3), "album")).toMatchObject({
      operator: "contains",
      value: 3,
    });
  });
});

describe("the run", () => {
  const doc = (assignments: Record<string, string[]> = {}) => ({
    version: 2,
    tagGroups: [],
    audioAssignments: assignments,
  });
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => track({ id: `t${i}`, format: i % 2 ? "flac" : "mp3" }));

  it("450 tracks: 9 slices, pauses after the slices at 0, 200 and 400", async () => {
    const progress: number[] = [];
    const pausedAt: number[] = [];
    await runAutoTagRules(doc(), many(450), [rule([cond("format", "equals", "flac")])], {
      onProgress: (n) => progress.push(n),
      pause: async () => void pausedAt.push(progress.at(-1)!),
    });
    expect(progress).toEqual([50, 100, 150, 200, 250, 300, 350, 400, 450]);
    expect(pausedAt).toEqual([50, 250, 450]);
  });

  it("two rules adding one tag add it once and count once; present tags are not counted", async () => {
    const tracks = [track({ id: "a", format: "flac", title: "x" }), track({ id: "b", format: "flac" })];
    const rules = [
      rule([cond("format", "equals", "flac")], { actions: [{ type: "addTag", tagIds: ["T", "U"] }] }),
      rule([cond("title", "equals", "x")], {
        actions: [
          { type: "addTag", tagIds: ["T"] },
          { type: "noop", tagIds: ["Z"] },
        ],
      }),
      rule([cond("format", "equals", "flac")], { enabled: false, actions: [{ type: "addTag", tagIds: ["V"] }] }),
    ];
    const before = doc({ b: ["U"] });
    const { doc: after, added } = await runAutoTagRules(before, tracks, rules, { pause: async () => {} });
    expect(added).toBe(3);
    expect(after.audioAssignments).toEqual({ a: ["T", "U"], b: ["U", "T"] });
    expect(before.audioAssignments).toEqual({ b: ["U"] }); // the document it started with is untouched
  });

  it("tracks sharing a key share one list", async () => {
    const tracks = [
      track({ id: "a", acoustId: "K", format: "flac" }),
      track({ id: "b", acoustId: "K", format: "flac" }),
    ];
    const out = await runAutoTagRules(doc(), tracks, [rule([cond("format", "equals", "flac")])], {
      pause: async () => {},
    });
    expect(out).toMatchObject({ added: 1, doc: { audioAssignments: { K: ["T"] } } });
  });
});
