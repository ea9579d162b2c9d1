// A stand-in for the core on the far side of the page bridge, for page tests under jsdom.
// It sits where WebKitGTK's message handler sits, so the real ipc.ts runs: calls are
// posted to it, and it answers through window.__TW_IPC__.reply as the core does; like the
// core, it takes the page's listen notices and sends an event only when the page listens.
//
// A handler is a plain value (the result), or a function of the arguments that returns the
// result, returns a promise (settled when you settle it: see deferred()), or throws the
// rejection text. A command without a handler is rejected, as the core declines it.
import "../lib/ipc";

export type Args = Record<string, unknown>;
export type Handler = unknown | ((args: Args) => unknown);

export interface Call {
  cmd: string;
  args: Args;
}

export interface FakeCore {
  /** Every call in the order the page made it. */
  readonly calls: Call[];
  /** The arguments of every call of one command, in order. */
  callsOf(cmd: string): Args[];
  /** Sets or replaces the handler of a command. */
  on(cmd: string, handler: Handler): void;
  /** Pushes an event to the page when it listens to that name, as the core does. */
  emit(event: string, payload: unknown): void;
  /** Removes the stand-in; calls made afterwards are rejected by ipc.ts. */
  uninstall(): void;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(text: string): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (text: string) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// Results cross the bridge as JSON: a page that keeps a reference to the handler's object
// must not see later changes to it, and undefined arrives as null.
function asJson(value: unknown): unknown {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}

function rejectionText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function reply(id: number, ok: boolean, value: unknown): void {
  window.__TW_IPC__?.reply(id, ok, ok ? asJson(value) : value);
}

async function answer(handler: Handler, args: Args): Promise<unknown> {
  return typeof handler === "function" ? (handler as (a: Args) => unknown)(args) : handler;
}

export function installFakeCore(handlers: Record<string, Handler> = {}): FakeCore {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const calls: Call[] = [];
  const listened = new Set<string>();
  window.webkit = {
    messageHandlers: {
      tw: {
        postMessage(message) {
          if ("unlisten" in message) {
            listened.delete(message.unlisten);
            return;
          }
          if ("listen" in message) {
            listened.add(message.listen);
            queueMicrotask(() => window.__TW_IPC__?.listening(message.id));
            return;
          }
          const { id, cmd, args } = message;
          calls.push({ cmd, args: asJson(args) as Args });
          if (!table.has(cmd)) {
            queueMicrotask(() => reply(id, false, `unknown command "${cmd}"`));
            return;
          }
          // Answered later, never inside postMessage: the core replies by running a script.
          Promise.resolve()
            .then(() => answer(table.get(cmd), args))
            .then(
              (value) => reply(id, true, value),
              (err) => reply(id, false, rejectionText(err)),
            );
        },
      },
    },
  };
  return {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    on: (cmd, handler) => void table.set(cmd, handler),
    emit: (event, payload) => {
      if (listened.has(event)) window.__TW_IPC__?.event(event, asJson(payload));
    },
    uninstall: () => {
      delete window.webkit;
    },
  };
}
