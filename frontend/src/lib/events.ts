// The page's side of the bridge to the core, event half. The core sends an event only to
// pages that listen to its name, so this half tells it: {listen: name, id} when the page's
// first listener of a name comes, answered by window.__TW_IPC__.listening(id) in order with
// the events, and {unlisten: name} when the last one goes (a page that loads anew starts
// with none). Events arrive through window.__TW_IPC__.event(name, payload); answers to
// calls through window.__TW_IPC__.reply(id, ok, value), settled by the command half
// (commands.ts), which pages that only listen do not need.

export interface IpcEvent<T> {
  event: string;
  payload: T;
}

type Handler = (e: IpcEvent<unknown>) => void;

interface PageBridge {
  reply(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
  listening(id: number): void;
}

export type CoreMessage =
  | { id: number; cmd: string; args: Record<string, unknown> }
  | { listen: string; id: number }
  | { unlisten: string };

export interface CoreHandler {
  postMessage(message: CoreMessage): void;
}

declare global {
  interface Window {
    __TW_IPC__?: PageBridge;
    webkit?: { messageHandlers?: { tw?: CoreHandler } };
  }
}

// One entry per listen() call, so the same function listened twice is two entries.
interface Listener {
  handler: Handler;
  removed: boolean;
}
// The listeners of one name, and whether the core has taken the page's listen notice.
interface Subscription {
  entries: Listener[];
  told: Promise<void>;
}
const subscriptions = new Map<string, Subscription>();

// Until the command half is loaded, no call of this page can be waiting for a reply.
let settleReply: PageBridge["reply"] = () => {};

export function onReply(settle: PageBridge["reply"]): void {
  settleReply = settle;
}

// Whether the message reached the core; outside the application there is none to tell.
function tellCore(message: CoreMessage): boolean {
  const core = window.webkit?.messageHandlers?.tw;
  if (!core) return false;
  try {
    core.postMessage(message);
    return true;
  } catch (err) {
    console.error("listen notice failed", err);
    return false;
  }
}

let nextNotice = 1;
const untold = new Map<number, () => void>();

// Settles once the core sends this page the events of `name`.
function startListening(name: string): Promise<void> {
  const id = nextNotice++;
  return new Promise((resolve) => {
    untold.set(id, resolve);
    if (!tellCore({ listen: name, id })) {
      untold.delete(id);
      resolve();
    }
  });
}

function told(id: number): void {
  const resolve = untold.get(id);
  untold.delete(id);
  resolve?.();
}

function deliver(name: string, payload: unknown): void {
  const subscription = subscriptions.get(name);
  if (!subscription) return;
  // As with DOM events: a handler added meanwhile waits for the next event, and one
  // removed meanwhile is not called any more.
  for (const entry of [...subscription.entries]) {
    if (entry.removed) continue;
    try {
      entry.handler({ event: name, payload });
    } catch (err) {
      console.error(`listener of "${name}" failed`, err);
    }
  }
}

window.__TW_IPC__ = { reply: (id, ok, value) => settleReply(id, ok, value), event: deliver, listening: told };

/**
 * Calls `handler` with every event of that name. The promise settles once the core sends
 * them to this page, so every event emitted after that reaches the handler; it gives the
 * function that stops this registration.
 */
export function listen<T = unknown>(
  event: string,
  handler: (e: IpcEvent<T>) => void,
): Promise<() => void> {
  const entry: Listener = { handler: handler as Handler, removed: false };
  let subscription = subscriptions.get(event);
  if (!subscription) {
    subscription = { entries: [], told: startListening(event) };
    subscriptions.set(event, subscription);
  }
  subscription.entries.push(entry);
  const mine = subscription;
  const unlisten = () => {
    const at = mine.entries.indexOf(entry);
    if (at < 0) return;
    entry.removed = true;
    mine.entries.splice(at, 1);
    if (mine.entries.length > 0 || subscriptions.get(event) !== mine) return;
    subscriptions.delete(event);
    tellCore({ unlisten: event });
  };
  return mine.told.then(() => unlisten);
}
