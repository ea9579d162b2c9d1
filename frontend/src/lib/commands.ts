// The page's side of the bridge to the core, command half. A call is posted as
// {id, cmd, args} to the "tw" message handler; the core answers by calling
// window.__TW_IPC__.reply(id, ok, value) in this page.
import { onReply, type CoreHandler } from "./events";

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

const NOT_IN_APP = "the page is not running inside Tavlo Vadader";

let nextId = 1;
const pending = new Map<number, PendingCall>();

function coreHandler(): CoreHandler | undefined {
  return window.webkit?.messageHandlers?.tw;
}

/** Whether the page runs inside the application, where commands can reach the core. */
export function insideApp(): boolean {
  return coreHandler() !== undefined;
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

onReply(settle);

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
