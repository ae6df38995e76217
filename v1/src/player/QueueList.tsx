// The player view's queue and history tabs.
import { X } from "lucide-react";
import type { TrackV2 } from "../foundation/records";
import { confirmOkCancel } from "../foundation/confirm";
import { useTheme } from "../foundation/ThemeProvider";
import { trackDisplaySubtitle, trackDisplayTitle } from "./trackDisplay";

function PlayingBars() {
  return (
    <span className="flex h-3 items-end gap-0.5" aria-label="正在播放">
      {[0, 1, 2].map((i) => (
        <span
          key={i}
          className="w-0.5 animate-pulse bg-current"
          style={{ height: `${50 + i * 25}%`, animationDelay: `${i * 150}ms` }}
        />
      ))}
    </span>
  );
}

interface RowProps {
  track: TrackV2;
  position: number;
  current: boolean;
  playing: boolean;
  onPlay: () => void;
  onRemove?: () => void;
}

function EntryRow({ track, position, current, playing, onPlay, onRemove }: RowProps) {
  const { config } = useTheme();
  return (
    <li
      className="group flex cursor-pointer items-center gap-3 rounded px-3 py-2 hover:bg-white/10"
      style={current ? { color: config.accent } : undefined}
      onClick={onPlay}
      data-queue-id={track.id}
    >
      <span className="w-6 shrink-0 text-right text-xs opacity-70">
        {current && playing ? <PlayingBars /> : position}
      </span>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm">{trackDisplayTitle(track)}</span>
        <span className="block truncate text-xs opacity-60">{trackDisplaySubtitle(track)}</span>
      </span>
      {onRemove && (
        <button
          type="button"
          title="从列表中移除"
          className="invisible rounded p-1 group-hover:visible"
          onClick={(e) => {
            e.stopPropagation();
            onRemove();
          }}
        >
          <X size={14} />
        </button>
      )}
    </li>
  );
}

export interface QueueListProps {
  playlist: readonly TrackV2[];
  currentIndex: number;
  isPlaying: boolean;
  onPlayFromList: (track: TrackV2) => void;
  onRemoveFromQueue: (id: string) => void;
  onClearQueue?: () => void;
}

export function QueueList(p: QueueListProps) {
  const clear = p.onClearQueue;
  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center justify-between px-3 py-2 text-sm">
        <span>共 {p.playlist.length} 首</span>
        {clear && p.playlist.length > 0 && (
          <button
            type="button"
            className="rounded px-2 py-1 text-xs hover:bg-white/10"
            onClick={() => void confirmOkCancel("确定要清空播放队列吗？").then((ok) => ok && clear())}
          >
            清空列表
          </button>
        )}
      </div>
      <ul className="min-h-0 flex-1 overflow-y-auto" data-testid="queue-list">
        {p.playlist.map((t, i) => (
          <EntryRow
            key={t.id}
            track={t}
            position={i + 1}
            current={i === p.currentIndex}
            playing={p.isPlaying}
            onPlay={() => p.onPlayFromList(t)}
            onRemove={() => p.onRemoveFromQueue(t.id)}
          />
        ))}
      </ul>
    </div>
  );
}

export interface HistoryListProps {
  history: readonly TrackV2[];
  currentId: string | null;
  isPlaying: boolean;
  onPlayFromList: (track: TrackV2) => void;
}

export function HistoryList(p: HistoryListProps) {
  return (
    <div className="flex h-full flex-col">
      <div className="px-3 py-2 text-sm">共 {p.history.length} 首</div>
      {p.history.length === 0 ? (
        <div className="flex flex-1 items-center justify-center text-sm opacity-60">暂无播放历史</div>
      ) : (
        <ul className="min-h-0 flex-1 overflow-y-auto" data-testid="history-list">
          {p.history.map((t, i) => (
            <EntryRow
              key={i}
              track={t}
              position={i + 1}
              current={t.id === p.currentId}
              playing={false}
              onPlay={() => p.onPlayFromList(t)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
