// The page's side of the bridge to the core, event half. The core pushes events to every
// page through window.__TW_IPC__.event(name, payload) and answers calls through
// window.__TW_IPC__.reply(id, ok, value); the replies are settled by the command half
// (commands.ts), which pages that only listen do not need. Listening is local to the page:
// the core does not track subscribers.

export interface IpcEvent<T> {
  event: string;
  payload: T;
}

type Handler = (e: IpcEvent<unknown>) => void;

interface PageBridge {
  reply(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
}

export interface CoreHandler {
  postMessage(message: { id: number; cmd: string; args: Record<string, unknown> }): void;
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
const listeners = new Map<string, Listener[]>();

// Until the command half is loaded, no call of this page can be waiting for a reply.
let settleReply: PageBridge["reply"] = () => {};

export function onReply(settle: PageBridge["reply"]): void {
  settleReply = settle;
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

window.__TW_IPC__ = { reply: (id, ok, value) => settleReply(id, ok, value), event: deliver };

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
