// The player bar at the bottom of the main window: progress strip, the current track, transport
// and volume. It renders the page's one audio element, which the shell drives through `audioRef`.
import { useState, type RefObject } from "react";
import { List, Music, Volume2, VolumeX } from "lucide-react";
import type { TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import type { PlayMode } from "./playOrder";
import { SeekSlider } from "./SeekSlider";
import { formatPlayTime, trackDisplaySubtitle, trackDisplayTitle } from "./trackDisplay";
import { TransportButtons } from "./TransportButtons";
import { VolumeSlider } from "./VolumeSlider";

export interface PlayerBarProps {
  currentTrack: TrackV2 | null;
  coverUrl: string | null;
  isPlaying: boolean;
  playMode: PlayMode;
  volume: number;
  isMuted: boolean;
  currentTime: number;
  duration: number;
  playQueueLength: number;
  onTogglePlay: () => void;
  onPrev: () => void;
  onNext: () => void;
  onTogglePlayMode: () => void;
  onToggleMute: () => void;
  onVolumeChange: (volume: number) => void;
  onProgressChange: (seconds: number) => void;
  onOpenPlayerDetail: () => void;
  onOpenPlaylist: () => void;
  audioRef: RefObject<HTMLAudioElement | null>;
}

export function PlayerBar(p: PlayerBarProps) {
  const { config } = useTheme();
  const [hover, setHover] = useState(false);
  const hasTrack = p.currentTrack !== null;
  const canSeek = hasTrack && p.duration > 0;
  const canStep = hasTrack && p.playQueueLength > 0;
  const filled = p.duration > 0 ? Math.min(100, (p.currentTime / p.duration) * 100) : 0;
  const shownVolume = p.isMuted ? 0 : p.volume;
  const button = "flex items-center justify-center rounded-full p-2 transition-colors disabled:cursor-default";

  return (
    <footer
      className="player-bar relative shrink-0 border-t"
      style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
      data-testid="player-bar"
    >
      <audio ref={p.audioRef} preload="auto" className="hidden" />
      <div className="relative" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
        <SeekSlider
          currentTime={p.currentTime}
          duration={p.duration}
          title="播放进度"
          disabled={!canSeek}
          fill={config.playerProgressFill}
          track={config.playerProgressBgColor}
          className="h-1 w-full"
          testId="bar-seek-range"
          showKnob={hover}
          onSeek={p.onProgressChange}
        >
          {hover && canSeek && (
            <div
              className="pointer-events-none absolute -top-7 rounded px-1.5 py-0.5 text-xs whitespace-nowrap"
              style={{ left: `${filled}%`, backgroundColor: config.cardBg, border: `1px solid ${config.border}` }}
            >
              {formatPlayTime(p.currentTime)} / {formatPlayTime(p.duration)}
            </div>
          )}
        </SeekSlider>
      </div>
      <div className="flex h-16 items-center px-4">
        <div className="flex w-1/4 min-w-0">
          <button
            type="button"
            className="flex min-w-0 items-center gap-3 text-left"
            disabled={!hasTrack}
            onClick={p.onOpenPlayerDetail}
            data-testid="player-bar-track"
          >
            <span
              className="flex h-9 w-9 shrink-0 items-center justify-center overflow-hidden rounded-full"
              style={{ backgroundColor: config.hoverBg }}
            >
              {p.coverUrl ? (
                <img
                  src={p.coverUrl}
                  alt=""
                  className="h-full w-full animate-spin object-cover"
                  style={{ animationDuration: "20s", animationPlayState: p.isPlaying ? "running" : "paused" }}
                />
              ) : (
                <Music size={16} />
              )}
            </span>
            <span className="min-w-0">
              <span className="block truncate text-sm font-medium" data-testid="player-title">
                {p.currentTrack ? trackDisplayTitle(p.currentTrack) : "未选择播放"}
              </span>
              <span className="block truncate text-xs" style={{ color: config.textSecondary }}>
                {p.currentTrack ? trackDisplaySubtitle(p.currentTrack) : "双击歌曲开始播放"}
              </span>
            </span>
          </button>
        </div>
        <TransportButtons
          look="bar"
          playMode={p.playMode}
          onTogglePlayMode={p.onTogglePlayMode}
          hasTrack={hasTrack}
          canStep={canStep}
          isPlaying={p.isPlaying}
          onPrev={p.onPrev}
          onTogglePlay={p.onTogglePlay}
          onNext={p.onNext}
          playTestId="player-toggle"
          trailing={
            <button type="button" className={button} title="播放队列" onClick={p.onOpenPlaylist}>
              <List size={18} />
            </button>
          }
        />
        <div className="flex w-1/4 items-center justify-end gap-2">
          <button
            type="button"
            className={button}
            title={p.isMuted ? "取消静音" : "静音"}
            onClick={p.onToggleMute}
            style={{ color: config.playerButton }}
          >
            {p.isMuted ? <VolumeX size={18} /> : <Volume2 size={18} />}
          </button>
          <VolumeSlider
            value={shownVolume}
            title="音量"
            fill={config.volumeSlider}
            track={config.playerProgressBgColor}
            className="h-1 w-24"
            testId="bar-volume-range"
            onVolumeChange={p.onVolumeChange}
          />
        </div>
      </div>
    </footer>
  );
}
