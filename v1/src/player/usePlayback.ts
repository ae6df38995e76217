// The page's playback: one audio element, the play mode, volume and position, and the operations
// the bar, the track list, the sidebar and the player view call. The ids (current, queue,
// history, statistics) live in the shell's player state so that edits and deletes can move them.
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { TrackV2 } from "../foundation/records";
import { mediaFileUrl } from "../foundation/media";
import { tracksInFolder } from "../library/dirTree";
import {
  appendToQueue,
  countStart,
  mathRandomIndex,
  nextPlayMode,
  nextTrackId,
  previousTrackId,
  pushHistory,
  queueForPagePlay,
  type PlayMode,
  type RandomIndex,
} from "./playOrder";
import type { PlayerIds } from "./playerState";
import { trackLookup, type TrackLookup } from "./trackLookup";
import { pastSpanEnd, seekTarget, shownCurrentTime, shownDuration, startPosition } from "./trackTiming";

export interface PlaybackDeps {
  player: PlayerIds;
  setPlayer: Dispatch<SetStateAction<PlayerIds>>;
  allTracks: readonly TrackV2[];
  mediaBaseUrl: string;
  showToast: (text: string, delayMs?: number) => void;
  onClearSelection: () => void;
  random?: RandomIndex;
  now?: () => number;
}

export interface Playback {
  audioRef: React.RefObject<HTMLAudioElement | null>;
  /** The library's tracks by id. */
  byId: TrackLookup;
  currentTrack: TrackV2 | null;
  playMode: PlayMode;
  setPlayMode: (mode: PlayMode) => void;
  volume: number;
  isMuted: boolean;
  currentTime: number;
  duration: number;
  onTogglePlay: () => void;
  /** Pauses on purpose: an end that comes with it does not restart or move on. */
  pause: () => void;
  onNext: () => void;
  onPrev: () => void;
  onTogglePlayMode: () => void;
  onToggleMute: () => void;
  onVolumeChange: (volume: number) => void;
  onProgressChange: (shown: number) => void;
  onPlayTrack: (trackId: string, pageIds: string[]) => void;
  onPlayFromList: (track: TrackV2) => void;
  onPlayDir: (folder: string) => void;
  onAddSelectedToQueue: (ids: string[]) => void;
  onAddTrackToQueue: (id: string) => void;
  onRemoveFromQueue: (id: string) => void;
  onClearQueue: () => void;
}

const MEDIA_ERRORS: Record<number, string> = { 1: "aborted", 2: "network", 3: "decode", 4: "src not supported" };

/** The file the element plays for a track: a virtual track's source file, else the track's own. */
export function playedFile(track: TrackV2 | null): string | null {
  if (!track) return null;
  if (track.isVirtualTrack && track.sourceFilePath) return track.sourceFilePath;
  return track.absPath || null;
}

function ignoreRefusal(play: Promise<void> | undefined) {
  // A start refused by the autoplay rules is ignored: the "play" event never comes.
  play?.catch(() => {});
}

export function usePlayback(deps: PlaybackDeps): Playback {
  const { player, setPlayer, allTracks, mediaBaseUrl, showToast, onClearSelection } = deps;
  const random = deps.random ?? mathRandomIndex;
  const now = deps.now ?? Date.now;
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const [playMode, setPlayMode] = useState<PlayMode>("list");
  const [volume, setVolume] = useState(0.8);
  const [isMuted, setIsMuted] = useState(false);
  const [rawPosition, setRawPosition] = useState(0);
  const [rawDuration, setRawDuration] = useState(0);

  const byId = useMemo(() => trackLookup(allTracks), [allTracks]);
  const currentTrack = (player.currentId !== null && byId.get(player.currentId)) || null;

  // Ids that left the library leave the queue and the history (and stop being current).
  useEffect(() => {
    setPlayer((p) => {
      const keep = (id: string) => byId.has(id);
      if (p.playQueue.every(keep) && p.playHistory.every(keep) && (p.currentId === null || keep(p.currentId))) return p;
      const currentGone = p.currentId !== null && !keep(p.currentId);
      return {
        ...p,
        playQueue: p.playQueue.filter(keep),
        playHistory: p.playHistory.filter(keep),
        currentId: currentGone ? null : p.currentId,
        isPlaying: currentGone ? false : p.isPlaying,
      };
    });
  }, [byId, setPlayer]);

  // Handlers attached once read the newest values from here.
  const latest = useRef({ player, playMode, currentTrack, random });
  latest.current = { player, playMode, currentTrack, random };

  const file = playedFile(currentTrack);
  const src = useMemo(() => (file ? mediaFileUrl(mediaBaseUrl, file) : null), [file, mediaBaseUrl]);

  // Loading a source: on a new current id or a new address.
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    if (!src) {
      el.removeAttribute("src");
      el.load();
      setRawPosition(0);
      setRawDuration(0);
      return;
    }
    el.src = src;
    el.load();
    setRawPosition(0);
    if (latest.current.player.currentId !== null) ignoreRefusal(el.play());
  }, [src, player.currentId]);

  useEffect(() => {
    if (audioRef.current) audioRef.current.volume = volume;
  }, [volume]);

  const restart = useCallback((el: HTMLAudioElement) => {
    el.currentTime = startPosition(latest.current.currentTrack);
    ignoreRefusal(el.play());
  }, []);

  // Set by a pause the page or the user asks for, cleared by the next play: an "ended" already
  // queued when such a pause came (the track reached its end at that moment) leaves the element
  // paused instead of restarting the track or moving on to the next.
  const pausedOnPurpose = useRef(false);
  const pause = useCallback(() => {
    const el = audioRef.current;
    if (!el) return;
    pausedOnPurpose.current = true;
    el.pause();
  }, []);

  // Audio element events, attached once for the life of the page.
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    const setPlaying = (isPlaying: boolean) => setPlayer((p) => (p.isPlaying === isPlaying ? p : { ...p, isPlaying }));
    const known = (d: number) => (Number.isFinite(d) ? d : 0);
    const onPlay = () => {
      pausedOnPurpose.current = false;
      setPlaying(true);
    };
    const onPause = () => setPlaying(false);
    const onLoaded = () => {
      setRawDuration(known(el.duration));
      const track = latest.current.currentTrack;
      if (track?.isVirtualTrack && track.startTime !== undefined) el.currentTime = track.startTime;
    };
    const onDurationChange = () => setRawDuration(known(el.duration));
    const onTimeUpdate = () => {
      if (pastSpanEnd(latest.current.currentTrack, el.currentTime)) {
        el.pause();
        el.dispatchEvent(new Event("ended"));
        return;
      }
      setRawPosition(el.currentTime);
    };
    const onEnded = () => {
      setPlaying(false);
      if (pausedOnPurpose.current) return;
      const { player: p, playMode: mode } = latest.current;
      if (mode === "single") {
        restart(el);
        return;
      }
      const next = nextTrackId(
        { currentId: p.currentId, playMode: mode, playQueue: p.playQueue },
        latest.current.random,
      );
      if (next === null || next === p.currentId) {
        restart(el);
        return;
      }
      setPlayer((q) => ({ ...q, currentId: next, playHistory: pushHistory(q.playHistory, next) }));
    };
    const onError = () => {
      const reason = MEDIA_ERRORS[el.error?.code ?? 0] ?? "unknown";
      const source = el.getAttribute("src");
      showToast(`播放失败: ${reason}${source ? ` (${source})` : ""}`, 3000);
    };
    const handlers: [string, () => void][] = [
      ["play", onPlay],
      ["pause", onPause],
      ["loadedmetadata", onLoaded],
      ["durationchange", onDurationChange],
      ["timeupdate", onTimeUpdate],
      ["ended", onEnded],
      ["error", onError],
    ];
    for (const [name, fn] of handlers) el.addEventListener(name, fn);
    return () => {
      for (const [name, fn] of handlers) el.removeEventListener(name, fn);
    };
  }, [setPlayer, showToast, restart]);

  /** Makes `id` current with a history entry; counts a start when asked. */
  const moveTo = useCallback(
    (id: string, counted: boolean, extra?: Partial<PlayerIds>) =>
      setPlayer((p) => {
        const stats = counted ? countStart(p.playCountMap, p.lastPlayedMap, id, now()) : {};
        return {
          ...p,
          ...extra,
          ...stats,
          currentId: id,
          playHistory: pushHistory(extra?.playHistory ?? p.playHistory, id),
        };
      }),
    [setPlayer, now],
  );

  const resumeIfPaused = () => {
    const el = audioRef.current;
    if (el?.paused) ignoreRefusal(el.play());
  };

  const step = (pick: typeof nextTrackId) => () => {
    const { player: p, playMode: mode } = latest.current;
    const id = pick({ currentId: p.currentId, playMode: mode, playQueue: p.playQueue }, random);
    if (id !== null) moveTo(id, false);
  };

  const onTogglePlay = () => {
    const el = audioRef.current;
    if (!el) return;
    if (el.paused) ignoreRefusal(el.play());
    else pause();
  };

  const onToggleMute = () => {
    const el = audioRef.current;
    if (!el) return;
    el.muted = !el.muted;
    setIsMuted(el.muted);
  };

  const onProgressChange = (shown: number) => {
    const el = audioRef.current;
    if (!el) return;
    const target = seekTarget(currentTrack, shown);
    el.currentTime = target;
    setRawPosition(target);
  };

  const onPlayTrack = (trackId: string, pageIds: string[]) => {
    const p = latest.current.player;
    if (trackId === p.currentId) {
      resumeIfPaused();
      return;
    }
    const queue = queueForPagePlay(p.playQueue, p.currentId, trackId, pageIds);
    if (queue === null) return;
    moveTo(trackId, true, { playQueue: queue });
  };

  const onPlayFromList = (track: TrackV2) => {
    if (track.id === latest.current.player.currentId) {
      resumeIfPaused();
      return;
    }
    moveTo(track.id, true);
  };

  const onPlayDir = (folder: string) => {
    const tracks = tracksInFolder(allTracks, folder);
    if (tracks.length === 0) return;
    const ids = tracks.map((t) => t.id);
    const first = ids[0];
    if (first === latest.current.player.currentId) {
      setPlayer((p) => ({ ...p, playQueue: ids, playHistory: [] }));
      resumeIfPaused();
    } else {
      moveTo(first, true, { playQueue: ids, playHistory: [] });
    }
    showToast(`已用 ${ids.length} 首歌曲替换播放队列`, 2000);
  };

  const onAddSelectedToQueue = (ids: string[]) => {
    if (ids.length === 0) return;
    setPlayer((p) => ({ ...p, playQueue: appendToQueue(p.playQueue, ids) }));
    onClearSelection();
    showToast(`已添加 ${ids.length} 首歌曲到播放队列`, 2000);
  };

  const onAddTrackToQueue = (id: string) => {
    if (latest.current.player.playQueue.includes(id)) {
      showToast("该歌曲已在播放队列中", 2000);
      return;
    }
    setPlayer((p) => ({ ...p, playQueue: appendToQueue(p.playQueue, [id]) }));
    showToast("已添加到播放队列", 2000);
  };

  const onRemoveFromQueue = (id: string) => {
    const { player: p, playMode: mode } = latest.current;
    const playQueue = p.playQueue.filter((q) => q !== id);
    if (id !== p.currentId) {
      setPlayer((q) => ({ ...q, playQueue: q.playQueue.filter((x) => x !== id) }));
      return;
    }
    const next = nextTrackId({ currentId: p.currentId, playMode: mode, playQueue: p.playQueue }, random);
    if (next !== null && next !== id) moveTo(next, false, { playQueue });
    else setPlayer((q) => ({ ...q, playQueue, currentId: null, isPlaying: false }));
  };

  const onClearQueue = () => {
    setPlayer((p) => ({ ...p, playQueue: [], currentId: null, isPlaying: false }));
    showToast("播放队列已清空", 2000);
  };

  return {
    audioRef,
    byId,
    currentTrack,
    playMode,
    setPlayMode,
    volume,
    isMuted,
    currentTime: shownCurrentTime(currentTrack, rawPosition),
    duration: shownDuration(currentTrack, rawDuration),
    onTogglePlay,
    pause,
    onNext: step(nextTrackId),
    onPrev: step(previousTrackId),
    onTogglePlayMode: () => setPlayMode(nextPlayMode),
    onToggleMute,
    onVolumeChange: setVolume,
    onProgressChange,
    onPlayTrack,
    onPlayFromList,
    onPlayDir,
    onAddSelectedToQueue,
    onAddTrackToQueue,
    onRemoveFromQueue,
    onClearQueue,
  };
}
