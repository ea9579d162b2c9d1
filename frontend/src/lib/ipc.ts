// The page's side of the bridge to the core. A call is posted as {id, cmd, args} to the
// "tw" message handler; the core answers by calling window.__TW_IPC__.reply(id, ok, value)
// in this page, and pushes events to every page through window.__TW_IPC__.event(name,
// payload). Listening is local to the page: the core does not track subscribers.

export interface IpcEvent<T> {
  event: string;
  payload: T;
}

type Handler = (e: IpcEvent<unknown>) => void;

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

interface PageBridge {
  reply(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
}

interface CoreHandler {
  postMessage(message: { id: number; cmd: string; args: Record<string, unknown> }): void;
}

declare global {
  interface Window {
    __TW_IPC__?: PageBridge;
    webkit?: { messageHandlers?: { tw?: CoreHandler } };
  }
}

const NOT_IN_APP = "the page is not running inside Tavlo Vadader";

let nextId = 1;
const pending = new Map<number, PendingCall>();
// One entry per listen() call, so the same function listened twice is two entries.
interface Listener {
  handler: Handler;
  removed: boolean;
}
const listeners = new Map<string, Listener[]>();

function coreHandler(): CoreHandler | undefined {
  return window.webkit?.messageHandlers?.tw;
}

function asRejection(value: unknown): string {
  if (typeof value === "string") return value;
  return JSON.stringify(value) ?? String(value);
}

function settle(id: number, ok: boolean, value: unknown): void {
  const call = pending.get(id);
  if (!call) return; // an answer to no call of this page, or a second answer
  pending.delete(id);
  if (ok) call.resolve(value);
  else call.reject(asRejection(value));
}

function deliver(name: string, payload: unknown): void {
  const entries = listeners.get(name);
  if (!entries) return;
  // As with DOM events: a handler added meanwhile waits for the next event, and one
  // removed meanwhile is not called any more.
  for (const entry of [...entries]) {
    if (entry.removed) continue;
    try {
      entry.handler({ event: name, payload });
    } catch (err) {
      console.error(`listener of "${name}" failed`, err);
    }
  }
}

window.__TW_IPC__ = { reply: settle, event: deliver };

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = coreHandler();
  if (!handler) return Promise.reject(NOT_IN_APP);
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      handler.postMessage({ id, cmd, args });
    } catch (err) {
      pending.delete(id);
      reject(err instanceof Error ? err.message : String(err));
    }
  });
}

export function listen<T = unknown>(
  event: string,
  handler: (e: IpcEvent<T>) => void,
): Promise<() => void> {
  const entry: Listener = { handler: handler as Handler, removed: false };
  const entries = listeners.get(event) ?? [];
  entries.push(entry);
  listeners.set(event, entries);
  const unlisten = () => {
    const current = listeners.get(event);
    const at = current ? current.indexOf(entry) : -1;
    if (at < 0) return;
    entry.removed = true;
    current!.splice(at, 1);
    if (current!.length === 0) listeners.delete(event);
  };
  return Promise.resolve(unlisten);
}
