// The page's side of the bridge to the core, command half. A call is posted as
// {id, cmd, args} to the "tw" message handler; the core answers by calling
// window.__TW_IPC__.reply(id, ok, value) in this page.
import { onReply, type CoreHandler } from "./events";

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

const NOT_IN_APP = "the page is not running inside Tavlo Vadader";
const TOO_DEEP = "the call's arguments are nested too deeply";
// Far deeper than any call of ours; WebKit silently drops a message nested much deeper,
// which would leave its promise unsettled for good.
const MAX_DEPTH = 1000;

let nextId = 1;
const pending = new Map<number, PendingCall>();

function coreHandler(): CoreHandler | undefined {
  return window.webkit?.messageHandlers?.tw;
}

/** Whether the page runs inside the application, where commands can reach the core. */
export function insideApp(): boolean {
  return coreHandler() !== undefined;
}

// Whether `value` nests arrays or objects more than `limit` deep (walked without recursion,
// so a hostile depth cannot overflow the stack here).
function nestedDeeperThan(value: unknown, limit: number): boolean {
  const stack: Array<[unknown, number]> = [[value, 0]];
  const seen = new Set<object>();
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (typeof v !== "object" || v === null || seen.has(v)) continue;
    if (depth >= limit) return true;
    seen.add(v);
    for (const child of Object.values(v)) stack.push([child, depth + 1]);
  }
  return false;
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
  if (nestedDeeperThan(args, MAX_DEPTH)) return Promise.reject(TOO_DEEP);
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
