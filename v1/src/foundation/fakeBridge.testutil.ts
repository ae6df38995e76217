// A scriptable stand-in for the native host's injected bridge, for tests.
type Handler = (args: Record<string, unknown>, host: FakeHost) => unknown;

export interface FakeHost {
  /** Ordered record of what the page asked of the host. */
  log: string[];
  calls: { cmd: string; args: unknown }[];
  emit: (event: string, payload: unknown) => void;
  bridge: Record<string, unknown>;
  remove: () => void;
}

export function installFakeHost(
  commands: Record<string, Handler> = {},
  modules: Record<string, Record<string, (...a: unknown[]) => unknown>> = {},
): FakeHost {
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  const host: FakeHost = {
    log: [],
    calls: [],
    emit: (event, payload) => {
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
    },
    bridge: {},
    remove: () => {
      delete (globalThis as Record<string, unknown>).__VEDIDED__;
    },
  };
  host.bridge = {
    core: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        host.log.push(`invoke ${cmd}`);
        host.calls.push({ cmd, args });
        const h = commands[cmd];
        if (!h) throw `unknown command ${cmd}`;
        return h(args, host);
      },
    },
    event: {
      listen: async (event: string, handler: (e: unknown) => void) => {
        host.log.push(`listen ${event}`);
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(handler);
        return () => {
          host.log.push(`unlisten ${event}`);
          listeners.get(event)!.delete(handler);
        };
      },
    },
    ...modules,
  };
  (globalThis as Record<string, unknown>).__VEDIDED__ = host.bridge;
  return host;
}
