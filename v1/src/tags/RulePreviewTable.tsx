// The match tables of the rule previews: "#", the title (else the file name), the artist (else
// "-"), and optionally the reasons; the first `limit` rows and a note on the rest.
import type { TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import type { RuleMatch } from "./autoTagRules";

export interface RulePreviewTableProps {
  matches: readonly RuleMatch<TrackV2>[];
  limit: number;
  withReasons?: boolean;
}

export function RulePreviewTable({ matches, limit, withReasons = false }: RulePreviewTableProps) {
  const { config } = useTheme();
  const cell = "px-2 py-1 text-left align-top";
  return (
    <div>
      <table className="w-full text-xs" style={{ color: config.text }}>
        <thead style={{ color: config.textSecondary }}>
          <tr className="border-b" style={{ borderColor: config.borderLight }}>
            <th className={cell}>#</th>
            <th className={cell}>歌曲标题</th>
            <th className={cell}>艺术家</th>
            {withReasons ? <th className={cell}>匹配原因</th> : null}
          </tr>
        </thead>
        <tbody>
          {matches.slice(0, limit).map((m, i) => (
            <tr key={m.track.id} className="border-b" style={{ borderColor: config.borderLight }}>
              <td className={cell}>{i + 1}</td>
              <td className={cell}>{m.track.title || m.track.name}</td>
              <td className={cell}>{m.track.artist || "-"}</td>
              {withReasons ? <td className={cell}>{m.reasons.join("；")}</td> : null}
            </tr>
          ))}
        </tbody>
      </table>
      {matches.length > limit ? (
        <p className="mt-2 text-xs" style={{ color: config.textMuted }}>
          仅显示前 {limit} 首，共 {matches.length} 首
        </p>
      ) : null}
    </div>
  );
}

/** Tag names as small chips. */
export function TagNameChips({ names }: { names: readonly string[] }) {
  const { config } = useTheme();
  return (
    <span className="inline-flex flex-wrap gap-1">
      {names.map((n, i) => (
        <span
          key={i}
          className="rounded-full px-2 py-0.5 text-xs"
          style={{ backgroundColor: config.hoverBg, color: config.text }}
        >
          {n}
        </span>
      ))}
    </span>
  );
}
