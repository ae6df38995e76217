// Pieces of the metadata editor: a labelled field, a read-only fact box, a titled card with a
// folder button, and the card of the file being edited with its cover and facts.
import type { ChangeEvent, ReactNode } from "react";
import { FolderOpen, Music } from "lucide-react";
import { openFolder } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { TextInput } from "../foundation/TextInput";
import { useTheme } from "../foundation/ThemeProvider";
import { formatPlayTime } from "../player/trackDisplay";

export function EditorField({
  label,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  value: string;
  placeholder: string;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
}) {
  const { config } = useTheme();
  return (
    <label className="flex flex-col gap-1 text-xs" style={{ color: config.textSecondary }}>
      {label}
      <TextInput aria-label={label} value={value} placeholder={placeholder} onChange={onChange} />
    </label>
  );
}

export function FactBox({ label, value }: { label: string; value: string }) {
  const { config } = useTheme();
  return (
    <div className="flex flex-col gap-1 text-xs" style={{ color: config.textSecondary }}>
      {label}
      <div
        aria-label={label}
        className="flex h-10 items-center rounded-xl border px-3 text-sm"
        style={{ borderColor: config.borderLight, color: value ? config.text : config.textMuted }}
      >
        {value || "—"}
      </div>
    </div>
  );
}

/** Opens the folder that holds `path`; a failure is only logged. */
export function FolderButton({ title, path }: { title: string; path: string | undefined }) {
  const { config } = useTheme();
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className="shrink-0 rounded-lg p-1.5 hover:opacity-80"
      style={{ color: config.textSecondary }}
      onClick={() => {
        if (path) openFolder(path).catch((e) => console.error("打开文件夹失败:", e));
      }}
    >
      <FolderOpen size={16} aria-hidden="true" />
    </button>
  );
}

export function InfoCard({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  const { config } = useTheme();
  return (
    <section
      aria-label={title}
      className="flex items-start gap-3 rounded-xl border px-3 py-2"
      style={{ borderColor: config.borderLight }}
    >
      <div className="min-w-0 flex-1">
        <h3 className="text-xs font-semibold" style={{ color: config.textSecondary }}>
          {title}
        </h3>
        <div className="text-sm break-all" style={{ color: config.text }}>
          {children}
        </div>
      </div>
      {action}
    </section>
  );
}

export function TrackFileCard({ track, coverUrl }: { track: TrackV2; coverUrl: string | null }) {
  const { config } = useTheme();
  const facts = [
    track.format ? track.format.toUpperCase() : "",
    track.duration ? formatPlayTime(track.duration) : "",
    track.year ?? "",
    track.genre ?? "",
  ].filter(Boolean);
  return (
    <div className="flex flex-col gap-3">
      <InfoCard title="当前文件" action={<FolderButton title="打开所在文件夹" path={track.absPath} />}>
        <div>{track.name}</div>
        <div className="text-xs" style={{ color: config.textMuted }}>
          {track.absPath}
        </div>
      </InfoCard>
      <div className="flex items-center gap-4">
        {coverUrl ? (
          <img src={coverUrl} alt="封面" width={96} height={96} className="h-24 w-24 rounded-xl object-cover" />
        ) : (
          <div
            className="flex h-24 w-24 items-center justify-center rounded-xl"
            style={{ backgroundColor: config.hoverBg, color: config.textMuted }}
          >
            <Music size={32} aria-hidden="true" />
          </div>
        )}
        <div className="min-w-0 text-sm">
          <div className="truncate font-semibold">{track.title || track.name}</div>
          {track.artist ? <div className="truncate">{track.artist}</div> : null}
          {track.album ? (
            <div className="truncate" style={{ color: config.textSecondary }}>
              {track.album}
            </div>
          ) : null}
          {facts.length > 0 ? (
            <div className="text-xs" style={{ color: config.textMuted }}>
              {facts.join(" · ")}
            </div>
          ) : null}
        </div>
      </div>
    </div>
  );
}
