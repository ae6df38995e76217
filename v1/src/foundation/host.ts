/*
 * The page's only link to the native host. Nothing else in the page knows which host it runs in.
 *
 * Contract a native host must satisfy
 * ===================================
 *
 * Before any script of the page runs (a user script injected at document start, or a <script>
 * placed ahead of the page's own module script), the host defines ONE global object:
 *
 *   window.__VEDIDED__
 *
 * with these members. Every function returns a Promise; "void" means it resolves with undefined.
 *
 * Command calls
 *   __VEDIDED__.core.invoke(cmd: string, args: object): Promise<unknown>
 *     cmd   the native command's exact name ("load_settings", "scan_library_v2_command", ...).
 *     args  a plain JSON object, argument names in camelCase; {} for commands without arguments.
 *           The host serialises it with JSON.stringify and hands it to the dispatcher unchanged.
 *     Resolves with the command's reply parsed from JSON (null for commands without a result).
 *     Rejects with the command's error value exactly as the dispatcher produced it: a plain
 *     string, never wrapped in an Error, never prefixed. A command name the dispatcher does not
 *     know rejects with a string naming it. One call gets exactly one settlement.
 *   The page looks for invoke in this order and takes the first callable one:
 *     __VEDIDED__.host.invoke (older hosts), __VEDIDED__.core.invoke, __VEDIDED__.invoke.
 *   New hosts provide core.invoke.
 *
 * Events
 *   __VEDIDED__.event.listen(event: string, handler: (e: {event: string, payload: unknown}) => void)
 *     : Promise<() => void | Promise<void>>
 *     Resolves once the subscription is registered on the native side, so that an event emitted
 *     after that moment reaches the handler. The handler is called once per emitted event of that
 *     name, in emission order, whatever the source of the event (events are broadcast, not
 *     addressed to a window); payload is the emitted JSON value parsed. The resolved function
 *     ends the subscription (the page stops delivery on its side at once and ignores whatever the
 *     function returns or throws).
 *
 * Window (always the window that shows the page)
 *   __VEDIDED__.window.minimize(): void     __VEDIDED__.window.maximize(): void
 *   __VEDIDED__.window.unmaximize(): void   __VEDIDED__.window.isMaximized(): boolean
 *   __VEDIDED__.window.close(): void        (the native close request: quit or hide to tray)
 *   __VEDIDED__.window.startDragging(): void
 *     starts an interactive window move with the mouse button that is held down right now.
 *   __VEDIDED__.window.toggleMaximize(): void
 *   The page itself watches its drag regions (elements with the attribute data-drag-region) and
 *   calls startDragging / toggleMaximize; the host needs no script of its own for them.
 *
 * Dialogs
 *   __VEDIDED__.dialog.message(text: string,
 *       options: {title?: string, kind?: "info" | "warning" | "error",
 *                 buttons: "ok" | "yesNo" | "okCancel"}): boolean
 *     one native, modal message box; resolves true for Yes or OK, false for No, Cancel or
 *     dismissal ("ok" boxes always resolve true).
 *
 * Shell
 *   __VEDIDED__.shell.open(url: string): void   opens a web address in the system browser.
 *
 * Updater
 *   __VEDIDED__.updater.check(): {version: string, notes: string | null} | null
 *     asks the configured update endpoint; null when it offers nothing newer than the running
 *     version, else the offered version and its release notes. Never downloads or installs.
 *
 * Any failure of a window, dialog, shell or updater call rejects with a string or an Error.
 * A missing module or function simply makes the page's call fail; the page copes with that.
 */

/** Ends an event subscription; safe to call more than once. */
export type Unlisten = () => void;

type InvokeFn = (cmd: string, args: object) => unknown;

export type DialogKind = "info" | "warning" | "error";

export interface UpdateOffer {
  version: string;
  notes: string | null;
}

/** Thrown (as a rejection) when the page runs without the host's bridge, e.g. in a plain browser. */
export const NOT_IN_HOST_MESSAGE = "The Vedided host bridge is missing: the page is not running inside the application";

function isObjectLike(value: unknown): value is Record<string, unknown> {
  return (typeof value === "object" || typeof value === "function") && value !== null;
}

function bridge(): Record<string, unknown> | null {
  const value = (globalThis as Record<string, unknown>).__VEDIDED__;
  return isObjectLike(value) ? value : null;
}

function findInvoke(): InvokeFn | null {
  try {
    const root = bridge();
    if (!root) return null;
    for (const holder of [root.host, root.core, root]) {
      if (isObjectLike(holder) && typeof holder.invoke === "function") {
        const invoke = holder.invoke as (...a: unknown[]) => unknown;
        return (cmd, args) => invoke.call(holder, cmd, args);
      }
    }
    return null;
  } catch {
    return null;
  }
}

/** True when the page runs inside the application host (its bridge carries a callable invoke). */
export function isDesktop(): boolean {
  return findInvoke() !== null;
}

/**
 * Calls a native command by name. Resolves with its JSON result or rejects with its error text
 * unchanged. Without the host nothing is sent and the call fails at once.
 */
export async function invokeCommand<T = unknown>(cmd: string, args?: object): Promise<T> {
  const invoke = findInvoke();
  if (!invoke) throw new Error(NOT_IN_HOST_MESSAGE);
  return (await invoke(cmd, args ?? {})) as T;
}

/** The named function of one host module, or a failure saying which one is missing. */
function moduleFunction(moduleName: string, fn: string): (...a: unknown[]) => unknown {
  const root = bridge();
  const mod = root ? root[moduleName] : undefined;
  if (!isObjectLike(mod) || typeof mod[fn] !== "function") {
    throw new Error(root ? `host function ${moduleName}.${fn} is not available` : NOT_IN_HOST_MESSAGE);
  }
  const f = mod[fn] as (...a: unknown[]) => unknown;
  return (...a) => f.apply(mod, a);
}

async function callModule<T>(moduleName: string, fn: string, ...args: unknown[]): Promise<T> {
  return (await moduleFunction(moduleName, fn)(...args)) as T;
}

/**
 * Subscribes to a named host event; resolves once registered with the function that ends the
 * subscription. The handler receives the event's payload. After ending, nothing more reaches it.
 */
export async function listenEvent<P>(event: string, handler: (payload: P) => void): Promise<Unlisten> {
  let active = true;
  const end = await callModule<unknown>("event", "listen", event, (e: unknown) => {
    if (active) handler((isObjectLike(e) ? e.payload : undefined) as P);
  });
  return () => {
    if (!active) return;
    active = false;
    if (typeof end !== "function") return;
    try {
      Promise.resolve(end()).catch(() => {});
    } catch {
      // The native side may already have dropped the subscription; the page side is closed.
    }
  };
}

export const appWindow = {
  minimize: () => callModule<void>("window", "minimize"),
  maximize: () => callModule<void>("window", "maximize"),
  unmaximize: () => callModule<void>("window", "unmaximize"),
  isMaximized: () => callModule<boolean>("window", "isMaximized"),
  close: () => callModule<void>("window", "close"),
  startDragging: () => callModule<void>("window", "startDragging"),
  toggleMaximize: () => callModule<void>("window", "toggleMaximize"),
};

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
}

/** A native message box with one OK button. */
export async function messageDialog(text: string, options: MessageOptions = {}): Promise<void> {
  await callModule<boolean>("dialog", "message", text, { ...options, buttons: "ok" });
}

/** A native question with Yes and No; true for Yes. */
export async function askDialog(text: string, options: MessageOptions = {}): Promise<boolean> {
  return (await callModule<boolean>("dialog", "message", text, { ...options, buttons: "yesNo" })) === true;
}

/** A native confirmation with OK and Cancel; true for OK. */
export async function okCancelDialog(text: string, options: MessageOptions = {}): Promise<boolean> {
  return (await callModule<boolean>("dialog", "message", text, { ...options, buttons: "okCancel" })) === true;
}

/** Opens a web address in the system browser. */
export function openInBrowser(url: string): Promise<void> {
  return callModule<void>("shell", "open", url);
}

/** Asks the host's updater for a newer version; null when there is none. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  const offer = await callModule<unknown>("updater", "check");
  if (!isObjectLike(offer) || typeof offer.version !== "string") return null;
  return { version: offer.version, notes: typeof offer.notes === "string" ? offer.notes : null };
}

/** Attribute that marks an element as a window drag region. */
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

/** Spread onto an element to make it a drag region: <div {...dragRegion}>. */
export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" } as const;

const INTERACTIVE = "button, a, input, select, textarea, label, option, summary, [contenteditable], [role=button]";

/**
 * Makes drag regions move the window: a left press on a marked element itself (not a child, not an
 * interactive element) starts a move, a double press toggles maximise. Returns the uninstaller.
 */
export function installDragRegions(target: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    if (el.matches(INTERACTIVE)) return;
    const op = e.detail === 2 ? appWindow.toggleMaximize : appWindow.startDragging;
    op().catch(() => {});
  };
  target.addEventListener("mousedown", onMouseDown);
  return () => target.removeEventListener("mousedown", onMouseDown);
}
