// The help bodies' small Markdown subset: headings, bullet lists (one indented level), code
// blocks, rules, paragraphs; **bold** and <address> links inside list items and paragraphs.
import type { ReactNode } from "react";

export type HelpBlock =
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "list"; items: string[]; indented: boolean }
  | { kind: "code"; text: string }
  | { kind: "rule" }
  | { kind: "paragraph"; text: string };

export type InlinePart =
  { kind: "text"; text: string } | { kind: "bold"; text: string } | { kind: "link"; url: string };

const HEADINGS: readonly [string, 1 | 2 | 3][] = [
  ["### ", 3],
  ["## ", 2],
  ["# ", 1],
];

/** Splits a body into blocks, line by line. */
export function parseHelpBody(body: string): HelpBlock[] {
  const lines = body.split("\n");
  const blocks: HelpBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const heading = HEADINGS.find(([marker]) => line.startsWith(marker));
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1], text: line.replace(heading[0], "") });
      i++;
    } else if (line.startsWith("- ")) {
      const items: string[] = [];
      while (i < lines.length && lines[i].startsWith("- ")) items.push(lines[i++].slice(2));
      blocks.push({ kind: "list", items, indented: false });
    } else if (line.startsWith("  - ")) {
      const items: string[] = [];
      while (i < lines.length && (lines[i].startsWith("  - ") || lines[i].startsWith("    "))) {
        if (lines[i].startsWith("  - ")) items.push(lines[i].slice(4));
        i++;
      }
      blocks.push({ kind: "list", items, indented: true });
    } else if (line.startsWith("```")) {
      const code: string[] = [];
      i++;
      while (i < lines.length && !lines[i].startsWith("```")) code.push(lines[i++]);
      i++; // the closing line
      blocks.push({ kind: "code", text: code.join("\n") });
    } else if (line.trim() === "---") {
      blocks.push({ kind: "rule" });
      i++;
    } else if (line.trim() === "") {
      i++;
    } else {
      blocks.push({ kind: "paragraph", text: line });
      i++;
    }
  }
  return blocks;
}

/** Scans from the left for **bold** and <link>, taking whichever begins first. */
export function parseInline(text: string): InlinePart[] {
  const parts: InlinePart[] = [];
  let rest = text;
  const pushText = (t: string) => {
    if (t) parts.push({ kind: "text", text: t });
  };
  while (rest) {
    const bold = /\*\*(.+?)\*\*/.exec(rest);
    const link = /<([^<>]+)>/.exec(rest);
    const next = bold && (!link || bold.index <= link.index) ? bold : link;
    if (!next) break;
    pushText(rest.slice(0, next.index));
    parts.push(next === bold ? { kind: "bold", text: next[1] } : { kind: "link", url: next[1] });
    rest = rest.slice(next.index + next[0].length);
  }
  pushText(rest);
  return parts;
}

function Inline({ text, onOpenLink }: { text: string; onOpenLink: (url: string) => void }) {
  return (
    <>
      {parseInline(text).map((p, i) =>
        p.kind === "bold" ? (
          <strong key={i} className="font-semibold">
            {p.text}
          </strong>
        ) : p.kind === "link" ? (
          <a
            key={i}
            href={p.url}
            className="text-(--help-link) underline"
            onClick={(e) => {
              e.preventDefault();
              onOpenLink(p.url);
            }}
          >
            {p.url}
          </a>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}

const HEADING_CLASS: Record<1 | 2 | 3, string> = {
  1: "mb-4 text-2xl font-bold text-(--help-heading)",
  2: "mt-6 mb-2 text-lg font-semibold text-(--help-heading)",
  3: "mt-4 mb-2 text-base font-semibold text-(--help-heading)",
};

/**
 * The help text's blocks. Colours come from the reader's custom properties --help-heading,
 * --help-text, --help-link and --help-rule, so they follow the theme.
 */
export function HelpBody({ body, onOpenLink }: { body: string; onOpenLink: (url: string) => void }): ReactNode {
  return parseHelpBody(body).map((b, i) => {
    switch (b.kind) {
      case "heading": {
        const Tag = (["h1", "h2", "h3"] as const)[b.level - 1];
        return (
          <Tag key={i} className={HEADING_CLASS[b.level]}>
            {b.text}
          </Tag>
        );
      }
      case "list":
        return (
          <ul key={i} className={`my-2 list-disc space-y-1 text-(--help-text) ${b.indented ? "pl-10" : "pl-5"}`}>
            {b.items.map((item, j) => (
              <li key={j}>
                <Inline text={item} onOpenLink={onOpenLink} />
              </li>
            ))}
          </ul>
        );
      case "code":
        return (
          <pre key={i} className="my-2 overflow-x-auto rounded-md bg-slate-100 p-3 text-sm text-slate-700">
            {b.text}
          </pre>
        );
      case "rule":
        return <hr key={i} className="my-4 border-(--help-rule)" />;
      case "paragraph":
        return (
          <p key={i} className="my-2 leading-relaxed text-(--help-text)">
            <Inline text={b.text} onOpenLink={onOpenLink} />
          </p>
        );
    }
  });
}
