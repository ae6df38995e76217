// The transport controls that the player bar and the player view both show: play mode, previous,
// play or pause, next, and one control of the caller's after them. Two looks: the bar's theme
// colours, and white on the view's dark cover background.
import type { CSSProperties, ReactNode } from "react";
import { Pause, Play, Repeat, Repeat1, Shuffle, SkipBack, SkipForward } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import type { PlayMode } from "./playOrder";

export const PLAY_MODE_TITLES: Record<PlayMode, string> = { list: "列表循环", random: "随机播放", single: "单曲循环" };

export function PlayModeIcon({ mode, size = 18 }: { mode: PlayMode; size?: number }) {
  if (mode === "random") return <Shuffle size={size} />;
  if (mode === "single") return <Repeat1 size={size} />;
  return <Repeat size={size} />;
}

export interface TransportButtonsProps {
  look: "bar" | "view";
  playMode: PlayMode;
  onTogglePlayMode: () => void;
  hasTrack: boolean;
  /** Previous and next need a track and a non-empty queue. */
  canStep: boolean;
  isPlaying: boolean;
  onPrev: () => void;
  onTogglePlay: () => void;
  onNext: () => void;
  /** The control after "next" (the bar's queue button, the view's volume). */
  trailing?: ReactNode;
  playTestId?: string;
}

interface Look {
  row: string;
  style?: CSSProperties;
  mode: string;
  step: string;
  play: string;
  modeIcon: number;
  icon: number;
  /** Inline styles of a step or play button by whether it can be used. */
  stepStyle: (enabled: boolean) => CSSProperties | undefined;
  playStyle: (enabled: boolean) => CSSProperties | undefined;
}

function useLook(look: TransportButtonsProps["look"]): Look {
  const { config } = useTheme();
  if (look === "view") {
    return {
      row: "mt-3 flex items-center justify-center gap-4",
      mode: "rounded-full p-2 hover:bg-white/10",
      step: "rounded-full p-2 hover:bg-white/10 disabled:opacity-40",
      play: "rounded-full bg-white p-3 text-black disabled:opacity-40",
      modeIcon: 20,
      icon: 24,
      stepStyle: () => undefined,
      playStyle: () => undefined,
    };
  }
  const button = "flex items-center justify-center rounded-full p-2 transition-colors disabled:cursor-default";
  const dim = { opacity: config.disabledOpacity };
  return {
    row: "flex flex-1 items-center justify-center gap-2",
    style: { color: config.playerButton },
    mode: button,
    step: button,
    play: button,
    modeIcon: 18,
    icon: 20,
    stepStyle: (enabled) => (enabled ? undefined : dim),
    playStyle: (enabled) =>
      enabled ? { backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText } : dim,
  };
}

export function TransportButtons(p: TransportButtonsProps) {
  const look = useLook(p.look);
  return (
    <div className={look.row} style={look.style}>
      <button type="button" className={look.mode} title={PLAY_MODE_TITLES[p.playMode]} onClick={p.onTogglePlayMode}>
        <PlayModeIcon mode={p.playMode} size={look.modeIcon} />
      </button>
      <StepButton look={look} title="上一首" enabled={p.canStep} onClick={p.onPrev}>
        <SkipBack size={look.icon} />
      </StepButton>
      <button
        type="button"
        className={look.play}
        title={p.isPlaying ? "暂停" : "播放"}
        disabled={!p.hasTrack}
        style={look.playStyle(p.hasTrack)}
        onClick={p.onTogglePlay}
        data-testid={p.playTestId}
      >
        {p.isPlaying ? <Pause size={look.icon} /> : <Play size={look.icon} />}
      </button>
      <StepButton look={look} title="下一首" enabled={p.canStep} onClick={p.onNext}>
        <SkipForward size={look.icon} />
      </StepButton>
      {p.trailing}
    </div>
  );
}

function StepButton(p: { look: Look; title: string; enabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={p.look.step}
      title={p.title}
      disabled={!p.enabled}
      style={p.look.stepStyle(p.enabled)}
      onClick={p.onClick}
    >
      {p.children}
    </button>
  );
}
