// The found candidates of the online lookup, and the card that previews the chosen one.
import type { OnlineMetadataResult } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { formatPlayTime } from "../player/trackDisplay";

const SOURCE_BADGE: Record<string, string> = {
  iTunes: "bg-pink-500/15 text-pink-600",
  MusicBrainz: "bg-violet-500/15 text-violet-600",
};

function Badge({ text, className = "bg-slate-500/15" }: { text: string; className?: string }) {
  return <span className={`rounded px-1.5 py-0.5 text-[11px] ${className}`}>{text}</span>;
}

export function OnlineResultList({
  results,
  selected,
  onSelect,
}: {
  results: readonly OnlineMetadataResult[];
  selected: number | null;
  onSelect: (index: number) => void;
}) {
  const { config } = useTheme();
  return (
    <div className="min-w-0">
      <h3 className="mb-2 text-sm font-semibold">搜索结果</h3>
      <ul className="flex flex-col gap-1" data-testid="online-results">
        {results.map((r, i) => {
          const on = i === selected;
          const extras = [r.album, r.year, r.genre, r.country, r.artistType, r.artistGender].filter(
            (v): v is string => !!v,
          );
          return (
            <li key={`${r.sourceId ?? ""}-${i}`}>
              <button
                type="button"
                aria-pressed={on}
                className="flex w-full items-start gap-3 rounded-lg border px-3 py-2 text-left"
                style={{
                  borderColor: on ? config.accent : config.borderLight,
                  backgroundColor: on ? config.trackSelectedBg : undefined,
                }}
                onClick={() => onSelect(i)}
              >
                <span
                  aria-hidden="true"
                  className="mt-1 h-3 w-3 shrink-0 rounded-full border-2"
                  style={{ borderColor: config.accent, backgroundColor: on ? config.accent : "transparent" }}
                />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-medium">{r.title}</span>
                  <span className="block truncate text-xs" style={{ color: config.textSecondary }}>
                    {r.artist}
                    {r.duration ? ` · ${formatPlayTime(r.duration)}` : ""}
                  </span>
                  <span className="mt-1 flex flex-wrap gap-1">
                    <Badge text={r.source} className={SOURCE_BADGE[r.source]} />
                    {extras.map((v, k) => (
                      <Badge key={k} text={v} />
                    ))}
                  </span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

export function SelectedResultCard({ result, coverUrl }: { result: OnlineMetadataResult; coverUrl: string | null }) {
  const { config } = useTheme();
  const rows: [string, string][] = [];
  const optional: [string, string | number | null | undefined][] = [
    ["标题", result.title],
    ["艺术家", result.artist],
    ["专辑", result.album],
    ["年份", result.year],
    ["流派", result.genre],
    ["音轨号", result.trackNumber],
  ];
  for (const [label, v] of optional) if (v !== null && v !== undefined && v !== "") rows.push([label, String(v)]);
  rows.push(["地区", result.country || "—"], ["歌手类型", result.artistType || "—"]);
  rows.push(["歌手性别", result.artistGender || "—"]);
  if (result.duration) rows.push(["时长", formatPlayTime(result.duration)]);
  rows.push(["来源", result.source]);
  return (
    <section
      aria-label="选中结果预览"
      className="flex flex-col gap-3 rounded-xl border p-3"
      style={{ borderColor: config.borderLight }}
    >
      <h3 className="text-sm font-semibold">选中结果预览</h3>
      {coverUrl ? (
        <img src={coverUrl} alt="新封面" width={160} height={160} className="h-40 w-40 rounded-lg object-cover" />
      ) : null}
      <dl className="grid grid-cols-[4.5rem_1fr] gap-x-2 gap-y-1 text-xs">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt style={{ color: config.textMuted }}>{label}</dt>
            <dd className="min-w-0 break-all">{value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
