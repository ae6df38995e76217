// The settings the page uses and the library root with its tag-state gate: the start-up sequence
// (settings, silent update check, media base URL) and the settings dialog's save.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { loadSettings, mediaBaseUrl as fetchMediaBaseUrl, saveSettings } from "../foundation/commands";
import type { CloseAction } from "../foundation/records";
import { gateReducer, INITIAL_GATE, type TagStateGate, type TagStateGateEvent } from "./tagStateGate";
import { checkForUpdates } from "./updateCheck";

export const SCAN_AFTER_SETTINGS_MS = 100;

function rootOf(value: string | null | undefined): string {
  return typeof value === "string" && value.trim() !== "" ? value : "";
}

export interface SettingsDeps {
  showToast: (text: string, delayMs?: number) => void;
  /** A new non-empty root was saved: the shell scans it (100 ms later). */
  scanNewRoot: (root: string) => void;
}

export interface SettingsHook {
  gate: TagStateGate;
  /** The gate now, for answers that arrive later. */
  currentGate: () => TagStateGate;
  dispatchGate: (event: TagStateGateEvent) => void;
  closeAction: CloseAction;
  aiIncludeLyrics: boolean;
  autoStart: boolean;
  mediaBaseUrl: string;
  /** The start-up settings load has not answered yet (so it is not known which library to load). */
  settingsPending: boolean;
  settingsOpen: boolean;
  setSettingsOpen: (open: boolean) => void;
  onSaveSettings: (
    root: string,
    autoStart: boolean,
    closeAction: CloseAction,
    aiIncludeLyrics: boolean,
  ) => Promise<void>;
}

export function useSettings({ showToast, scanNewRoot }: SettingsDeps): SettingsHook {
  const [gate, dispatchGate] = useReducer(gateReducer, INITIAL_GATE);
  const [closeAction, setCloseAction] = useState<CloseAction>("exit");
  const [aiIncludeLyrics, setAiIncludeLyrics] = useState(false);
  const [autoStart, setAutoStart] = useState(false);
  const [mediaBaseUrl, setMediaBaseUrl] = useState("");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsPending, setSettingsPending] = useState(true);

  const gateRef = useRef(gate);
  gateRef.current = gate;
  const deps = useRef({ showToast, scanNewRoot });
  deps.current = { showToast, scanNewRoot };
  const alive = useRef(true);
  const started = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Start-up: settings, the silent update check and the media base URL, not waiting on each other.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    loadSettings().then(
      (s) => {
        if (!alive.current) return;
        setSettingsPending(false);
        setCloseAction(s.closeAction ?? "exit");
        setAiIncludeLyrics(s.aiIncludeLyrics ?? false);
        setAutoStart(s.autoStart ?? false);
        const root = rootOf(s.libraryRoot);
        if (root) {
          dispatchGate({ type: "rootChanged", root });
        } else {
          dispatchGate({ type: "noRoot" });
          setSettingsOpen(true);
        }
      },
      (e: unknown) => {
        console.error("[DEBUG] 加载设置失败:", e);
        if (!alive.current) return;
        setSettingsPending(false);
        dispatchGate({ type: "noRoot" });
        setSettingsOpen(true);
      },
    );
    void checkForUpdates(true);
    fetchMediaBaseUrl().then(
      (url) => {
        if (alive.current && typeof url === "string") setMediaBaseUrl(url);
      },
      () => {},
    );
  }, []);

  const onSaveSettings = useCallback(
    async (root: string, nextAutoStart: boolean, nextCloseAction: CloseAction, nextAiIncludeLyrics: boolean) => {
      setAutoStart(nextAutoStart);
      setCloseAction(nextCloseAction);
      setAiIncludeLyrics(nextAiIncludeLyrics);
      try {
        await saveSettings({
          libraryRoot: root,
          closeAction: nextCloseAction,
          aiIncludeLyrics: nextAiIncludeLyrics,
          autoStart: nextAutoStart,
        });
      } catch (e) {
        console.error("保存设置失败:", e);
        return;
      }
      if (!alive.current) return;
      const next = rootOf(root);
      if (next === gateRef.current.root) {
        setSettingsOpen(false);
        return;
      }
      dispatchGate({ type: "rootChanged", root: next });
      deps.current.showToast(next ? "已设置曲库目录" : "已清空曲库目录", 2000);
      setSettingsOpen(false);
      if (next) {
        setTimeout(() => {
          if (alive.current) deps.current.scanNewRoot(next);
        }, SCAN_AFTER_SETTINGS_MS);
      }
    },
    [],
  );

  return {
    gate,
    currentGate: useCallback(() => gateRef.current, []),
    dispatchGate,
    closeAction,
    aiIncludeLyrics,
    autoStart,
    mediaBaseUrl,
    settingsPending,
    settingsOpen,
    setSettingsOpen,
    onSaveSettings,
  };
}
