// The confirm step of the online lookup: the current and the new cover, and one ticked row per
// field with the track's value and the value that would replace it.
import { Music } from "lucide-react";
import type { OnlineMetadataResult, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { allFields, type FieldSelection, type OnlineField } from "./metadataEdit";

interface Row {
  field: OnlineField;
  label: string;
  old: string;
  next: string;
}

const text = (v: string | number | null | undefined) => (v === null || v === undefined ? "" : String(v));

function rowsOf(track: TrackV2, result: OnlineMetadataResult): Row[] {
  return [
    { field: "title", label: "标题", old: text(track.title), next: text(result.title) },
    { field: "artist", label: "艺术家", old: text(track.artist), next: text(result.artist) },
    { field: "album", label: "专辑", old: text(track.album), next: text(result.album) },
    { field: "year", label: "年份", old: text(track.year), next: text(result.year) },
    { field: "genre", label: "流派", old: text(track.genre), next: text(result.genre) },
    { field: "trackNumber", label: "音轨号", old: text(track.trackNumber), next: text(result.trackNumber) },
    { field: "country", label: "地区", old: "", next: text(result.country) },
    { field: "artistType", label: "歌手类型", old: "", next: text(result.artistType) },
    { field: "artistGender", label: "歌手性别", old: "", next: text(result.artistGender) },
  ];
}

function CoverChoice({
  label,
  url,
  empty,
  checked,
  onChange,
}: {
  label: string;
  url: string | null;
  empty: React.ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  const { config } = useTheme();
  return (
    <label
      className="flex flex-col items-center gap-2 text-xs"
      style={{ opacity: checked ? 1 : config.disabledOpacity }}
    >
      {url ? (
        <img src={url} alt={label} width={120} height={120} className="h-30 w-30 rounded-lg object-cover" />
      ) : (
        <div
          className="flex h-30 w-30 items-center justify-center rounded-lg"
          style={{ backgroundColor: config.hoverBg, color: config.textMuted }}
        >
          {empty}
        </div>
      )}
      <span className="flex items-center gap-1">
        <input type="checkbox" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
        {label}
      </span>
    </label>
  );
}

export function OnlineChangePreview({
  track,
  result,
  currentCoverUrl,
  newCoverUrl,
  selection,
  setSelection,
  setField,
  changes,
  ticked,
}: {
  track: TrackV2;
  result: OnlineMetadataResult;
  currentCoverUrl: string | null;
  newCoverUrl: string | null;
  selection: FieldSelection;
  setSelection: (s: FieldSelection) => void;
  setField: (field: OnlineField, on: boolean) => void;
  changes: boolean;
  ticked: number;
}) {
  const { config } = useTheme();
  const setCover = (on: boolean) => setField("cover", on);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex justify-center gap-10">
        <CoverChoice
          label="当前封面"
          url={currentCoverUrl}
          empty={<Music size={28} aria-hidden="true" />}
          checked={selection.cover}
          onChange={setCover}
        />
        <CoverChoice label="新封面" url={newCoverUrl} empty="无封面" checked={selection.cover} onChange={setCover} />
      </div>
      <section aria-label="变更预览" className="rounded-xl border p-3" style={{ borderColor: config.borderLight }}>
        <div className="mb-2 flex items-center justify-between">
          <h3 className="text-sm font-semibold">变更预览</h3>
          <div className="flex gap-2 text-xs">
            <button type="button" style={{ color: config.accent }} onClick={() => setSelection(allFields(true))}>
              全选
            </button>
            <button type="button" style={{ color: config.accent }} onClick={() => setSelection(allFields(false))}>
              全不选
            </button>
          </div>
        </div>
        <ul className="flex flex-col gap-1" data-testid="online-change-rows">
          {rowsOf(track, result).map((r) => {
            const on = selection[r.field];
            const old = r.old.trim();
            const next = r.next.trim();
            const changed = next !== "" && next !== old;
            return (
              <li
                key={r.field}
                data-field={r.field}
                data-changed={changed || undefined}
                className="flex items-center gap-3 text-sm"
                style={{ opacity: on ? 1 : config.disabledOpacity }}
              >
                <input
                  type="checkbox"
                  aria-label={r.label}
                  checked={on}
                  onChange={(e) => setField(r.field, e.target.checked)}
                />
                <span className="w-16 shrink-0" style={{ color: config.textSecondary }}>
                  {r.label}
                </span>
                {changed ? (
                  <span className="min-w-0 break-all">
                    <s style={{ color: config.textMuted }}>{old || "—"}</s>
                    <span aria-hidden="true"> → </span>
                    <span className="font-medium">{next}</span>
                  </span>
                ) : (
                  <span className="min-w-0 break-all">{next || "—"}</span>
                )}
              </li>
            );
          })}
        </ul>
      </section>
      <p className="text-xs" style={{ color: config.textSecondary }}>
        {changes
          ? `已勾选 ${ticked} 个字段将被更新，点击"确认应用"写入文件。`
          : "未勾选任何变更字段，请先勾选要应用的字段。"}
      </p>
    </div>
  );
}
