// Auto-tag rules: the fields and operators, the exact evaluation of a condition and a rule over a
// track, their descriptions, new ids and rules, and saving an edited rule into the list.
import type { AutoTagRule, LibraryStateV2, RuleCondition, TrackV2 } from "../foundation/records";
import { tagIndex, type TagIndex } from "./tagModel";

export type RuleField =
  "filename" | "fullFilename" | "title" | "artist" | "album" | "path" | "absPath" | "format" | "duration";

/** The fields in the order offered, with their labels. */
export const RULE_FIELDS: readonly (readonly [RuleField, string])[] = [
  ["filename", "文件名"],
  ["fullFilename", "完整文件名"],
  ["title", "歌曲标题"],
  ["artist", "艺术家"],
  ["album", "专辑"],
  ["path", "相对路径"],
  ["absPath", "绝对路径"],
  ["format", "格式"],
  ["duration", "时长"],
];

/** Operators offered for the text fields, in order. */
export const TEXT_OPERATORS: readonly (readonly [string, string])[] = [
  ["contains", "包含"],
  ["notContains", "不包含"],
  ["equals", "等于"],
  ["notEquals", "不等于"],
  ["startsWith", "开头是"],
  ["endsWith", "结尾是"],
  ["regex", "匹配正则"],
  ["isEmpty", "为空"],
  ["isNotEmpty", "不为空"],
];

/** Operators offered for "duration", in order. */
export const NUMBER_OPERATORS: readonly (readonly [string, string])[] = [
  ["equals", "等于"],
  ["notEquals", "不等于"],
  ["greaterThan", "大于"],
  ["lessThan", "小于"],
];

const FIELD_LABELS = new Map<string, string>(RULE_FIELDS);
const OPERATOR_LABELS = new Map<string, string>([...TEXT_OPERATORS, ...NUMBER_OPERATORS]);

/** The label of a field key; an unknown key is returned unchanged. */
export function fieldLabel(field: string): string {
  return FIELD_LABELS.get(field) ?? field;
}

export function operatorLabel(operator: string): string {
  return OPERATOR_LABELS.get(operator) ?? operator;
}

/** True for the operators that take no value. */
export function isValuelessOperator(operator: string): boolean {
  return operator === "isEmpty" || operator === "isNotEmpty";
}

// A final "." followed by characters other than "." and "/".
const LAST_EXTENSION = /\.[^./]+$/;

type RuleTrack = Pick<TrackV2, "name" | "title" | "artist" | "album" | "relPath" | "absPath" | "format" | "duration">;

/** The value a field takes from a track: a text, seconds for "duration", undefined for an unknown field. */
export function ruleFieldValue(track: RuleTrack, field: string): string | number | undefined {
  switch (field) {
    case "filename":
      return (track.name ?? "").replace(LAST_EXTENSION, "");
    case "fullFilename":
      return track.name ?? "";
    case "title":
      return track.title ?? "";
    case "artist":
      return track.artist ?? "";
    case "album":
      return track.album ?? "";
    case "path":
      return track.relPath ?? "";
    case "absPath":
      return track.absPath ?? "";
    case "format":
      return track.format ?? "";
    case "duration":
      return track.duration ?? 0;
    default:
      return undefined;
  }
}

function asText(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

const FIELD_INDEX = new Map<string, number>(RULE_FIELDS.map(([key], i) => [key, i]));
const UNREAD = Symbol("unread");

/**
 * One track as conditions read it: each field's value taken once, and its lower-cased form made
 * once, however many conditions of however many rules look at it.
 */
export class RuleSubject {
  private readonly raw: (string | number | typeof UNREAD)[] = new Array(RULE_FIELDS.length).fill(UNREAD);
  private readonly lower: (string | typeof UNREAD)[] = new Array(RULE_FIELDS.length).fill(UNREAD);
  constructor(readonly track: RuleTrack) {}

  /** The value of the field at `index` of `RULE_FIELDS`. */
  value(index: number): string | number {
    let v = this.raw[index];
    if (v === UNREAD) v = this.raw[index] = ruleFieldValue(this.track, RULE_FIELDS[index][0])!;
    return v;
  }

  lowerText(index: number, text: string): string {
    let l = this.lower[index];
    if (l === UNREAD) l = this.lower[index] = text.toLowerCase();
    return l;
  }
}

export type CompiledCondition = (subject: RuleSubject) => boolean;

const never: CompiledCondition = () => false;

function compileText(c: RuleCondition, field: number): (text: string, subject: RuleSubject) => boolean {
  switch (c.operator) {
    case "isEmpty":
      return (text) => text.trim() === "";
    case "isNotEmpty":
      return (text) => text.trim() !== "";
    case "regex": {
      let re: RegExp | null = null;
      try {
        re = new RegExp(asText(c.value), c.caseSensitive ? "" : "i");
      } catch {
        return () => false; // a pattern that does not compile holds for nothing
      }
      const pattern = re;
      return (text) => pattern.test(text);
    }
  }
  const sensitive = !!c.caseSensitive;
  const value = sensitive ? asText(c.value) : asText(c.value).toLowerCase();
  const test = textTest(c.operator, value);
  if (!test) return () => false;
  return sensitive ? (text) => test(text) : (text, subject) => test(subject.lowerText(field, text));
}

function textTest(operator: string, value: string): ((field: string) => boolean) | null {
  switch (operator) {
    case "contains":
      return (f) => f.includes(value);
    case "notContains":
      return (f) => !f.includes(value);
    case "equals":
      return (f) => f === value;
    case "notEquals":
      return (f) => f !== value;
    case "startsWith":
      return (f) => f.startsWith(value);
    case "endsWith":
      return (f) => f.endsWith(value);
    default:
      return null;
  }
}

function compileNumber(c: RuleCondition): ((n: number) => boolean) | null {
  // An empty text is 0; an absent value or a text that is no number is NaN, which equals nothing.
  const value = c.value === undefined || c.value === null ? NaN : Number(c.value);
  switch (c.operator) {
    case "equals":
      return (n) => n === value;
    case "notEquals":
      return (n) => n !== value;
    case "greaterThan":
      return (n) => n > value;
    case "lessThan":
      return (n) => n < value;
    default:
      return null;
  }
}

/** The condition prepared once (value folded, pattern compiled) for many tracks. */
export function compileCondition(c: RuleCondition): CompiledCondition {
  const field = FIELD_INDEX.get(c.field);
  if (field === undefined) return never;
  if (c.field === "duration") {
    const number = compileNumber(c);
    return number ? (subject) => number(subject.value(field) as number) : never;
  }
  const text = compileText(c, field);
  return (subject) => text(subject.value(field) as string, subject);
}

export function evaluateCondition(track: RuleTrack, condition: RuleCondition): boolean {
  return compileCondition(condition)(new RuleSubject(track));
}

/** The rule prepared once: false for a disabled rule or one without conditions. */
export function compileRule(rule: AutoTagRule): CompiledCondition {
  if (!rule.enabled || rule.conditions.length === 0) return never;
  const conditions = rule.conditions.map(compileCondition);
  return rule.conditionLogic === "and" ? (s) => conditions.every((c) => c(s)) : (s) => conditions.some((c) => c(s));
}

/** A disabled rule or one without conditions never matches; "and" needs all, anything else one. */
export function ruleMatches(track: RuleTrack, rule: AutoTagRule): boolean {
  return compileRule(rule)(new RuleSubject(track));
}

export interface RuleMatch<T> {
  track: T;
  /** The descriptions of the rule's conditions that hold for the track. */
  reasons: string[];
}

/** The tracks the rule matches, in the given order, with the conditions that hold. */
export function findRuleMatches<T extends RuleTrack>(tracks: readonly T[], rule: AutoTagRule): RuleMatch<T>[] {
  if (!rule.enabled || rule.conditions.length === 0) return [];
  const all = rule.conditionLogic === "and";
  const descriptions = rule.conditions.map(describeCondition);
  const compiled = rule.conditions.map(compileCondition);
  const found: RuleMatch<T>[] = [];
  for (const track of tracks) {
    const subject = new RuleSubject(track);
    const holds = compiled.map((c) => c(subject));
    if (all ? holds.every(Boolean) : holds.some(Boolean)) {
      found.push({ track, reasons: descriptions.filter((_, i) => holds[i]) });
    }
  }
  return found;
}

export function describeCondition(c: RuleCondition): string {
  const head = `${fieldLabel(c.field)} ${operatorLabel(c.operator)}`;
  return isValuelessOperator(c.operator) ? head : `${head} "${asText(c.value)}"`;
}

export function describeConditions(rule: AutoTagRule): string {
  return rule.conditions.map(describeCondition).join(rule.conditionLogic === "and" ? " 且 " : " 或 ");
}

/** The names of the tags the rule adds; ids no group defines are skipped. */
export function actionTagNames(rule: AutoTagRule, doc: LibraryStateV2, index: TagIndex = tagIndex(doc)): string[] {
  const names: string[] = [];
  for (const action of rule.actions) {
    if (action.type !== "addTag") continue;
    for (const id of action.tagIds) {
      const hit = index.get(id);
      if (hit) names.push(hit.tag.name);
    }
  }
  return names;
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

function randomBase36(n: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(n));
  let out = "";
  for (const b of bytes) out += BASE36[b % 36];
  return out;
}

function newId(prefix: string, now: number): string {
  return `${prefix}_${now}_${randomBase36(9)}`;
}

export function newConditionId(now: number = Date.now()): string {
  return newId("cond", now);
}

export function newRuleId(now: number = Date.now()): string {
  return newId("rule", now);
}

/** The condition a new row starts with. */
export function newCondition(now: number = Date.now()): RuleCondition {
  return { id: newConditionId(now), field: "title", operator: "contains", value: "", caseSensitive: false };
}

/** A new rule ("+ 新建规则"), all its parts stamped with one time; `count` is the list's length. */
export function newRule(count: number, now: number = Date.now()): AutoTagRule {
  return {
    id: newRuleId(now),
    name: "",
    enabled: true,
    order: count,
    conditions: [newCondition(now)],
    conditionLogic: "and",
    actions: [{ type: "addTag", tagIds: [] }],
    createdAt: now,
    updatedAt: now,
  };
}

/** Saves an edited rule: replaces the one with its id (stamping `updatedAt`), else appends it. */
export function saveRule(rules: readonly AutoTagRule[], edited: AutoTagRule, now: number = Date.now()): AutoTagRule[] {
  if (rules.some((r) => r.id === edited.id)) {
    return rules.map((r) => (r.id === edited.id ? { ...edited, updatedAt: now } : r));
  }
  return [...rules, { ...edited, order: rules.length }];
}

/** The first check "保存" fails, or null when the rule can be saved. */
export function ruleSaveProblem(rule: AutoTagRule): string | null {
  if (!rule.name.trim()) return "请输入规则名称";
  if (rule.conditions.length === 0) return "请至少添加一个条件";
  if (rule.actions.length === 0 || rule.actions[0].tagIds.length === 0) return "请至少选择一个标签";
  return null;
}

/** The editor's chip click: the rule's one action with the id removed, or appended at the end. */
export function toggleRuleTag(rule: AutoTagRule, tagId: string): AutoTagRule {
  const current = rule.actions.find((a) => a.type === "addTag")?.tagIds ?? [];
  const tagIds = current.includes(tagId) ? current.filter((id) => id !== tagId) : [...current, tagId];
  return { ...rule, actions: [{ type: "addTag", tagIds }] };
}

/** The editor's field change: the operator resets to the field kind's first, the value stays. */
export function changeConditionField(c: RuleCondition, field: string): RuleCondition {
  return { ...c, field, operator: field === "duration" ? "equals" : "contains" };
}
