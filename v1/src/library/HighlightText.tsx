import { highlightParts } from "./searchText";

/** `text` with the matches of `keyword` marked on a yellow background. */
export function HighlightText({ text, keyword }: { text: string; keyword: string }) {
  const parts = highlightParts(text, keyword);
  if (parts.length === 1 && !parts[0].match) return <>{text}</>;
  return (
    <>
      {parts.map((p, i) =>
        p.match ? (
          <mark key={i} className="rounded-sm bg-yellow-200 px-0.5 text-slate-900">
            {p.text}
          </mark>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}
