import { describe, expect, it } from "vitest";
import { parseHelpBody, parseInline } from "./helpMarkdown";
import { findHelpSection, HELP_SECTIONS, type HelpSection } from "./helpContent";

describe("help body blocks", () => {
  it("reads headings, lists, an indented list, code, rules and paragraphs line by line", () => {
    const body = [
      "# 标题",
      "## 小节 ## 二",
      "### 三级",
      "- a",
      "- b",
      "段落",
      "  - x",
      "    续行被丢弃",
      "  - y",
      "```",
      "code  line",
      "```",
      "  ---  ",
      "   ",
      "1. 第一步",
    ].join("\n");
    expect(parseHelpBody(body)).toEqual([
      { kind: "heading", level: 1, text: "标题" },
      { kind: "heading", level: 2, text: "小节 ## 二" },
      { kind: "heading", level: 3, text: "三级" },
      { kind: "list", items: ["a", "b"], indented: false },
      { kind: "paragraph", text: "段落" },
      { kind: "list", items: ["x", "y"], indented: true },
      { kind: "code", text: "code  line" },
      { kind: "rule" },
      { kind: "paragraph", text: "1. 第一步" },
    ]);
  });
});

describe("help inline forms", () => {
  it.each([
    [
      "**官网** <https://x.example/>",
      [
        { kind: "bold", text: "官网" },
        { kind: "text", text: " " },
        { kind: "link", url: "https://x.example/" },
      ],
    ],
    [
      "a <u> then **b**",
      [
        { kind: "text", text: "a " },
        { kind: "link", url: "u" },
        { kind: "text", text: " then " },
        { kind: "bold", text: "b" },
      ],
    ],
    ["plain ** unmatched", [{ kind: "text", text: "plain ** unmatched" }]],
    ["**<inside>**", [{ kind: "bold", text: "<inside>" }]],
  ])("%s", (text, parts) => expect(parseInline(text)).toEqual(parts));
});

describe("help sections", () => {
  const all = (s: readonly HelpSection[]): HelpSection[] => s.flatMap((x) => [x, ...all(x.children ?? [])]);

  it("every section has a body or children, never both, and each body opens with its title", () => {
    for (const s of all(HELP_SECTIONS)) {
      expect(!!s.body !== !!s.children, s.id).toBe(true);
      if (s.body) expect(s.body.split("\n")[0]).toBe(`# ${s.title}`);
    }
    expect(all(HELP_SECTIONS)).toHaveLength(22);
    expect(findHelpSection("features-sync-cross-pc")?.title).toBe("电脑同步到另外的电脑");
  });
});
