import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Ipc = typeof import("./ipc");
type Posted = { id: number; cmd: string; args: Record<string, unknown> };
type Notice = { listen: string; id: number } | { unlisten: string };

let ipc: Ipc;
let posted: Posted[];
let notices: Notice[];

// The core's side as the page sees it: the message handler records the calls and the
// listen notices the page posts and takes each listen notice at once; answers go through
// the global the bridge installs, as the core's scripts do.
const core = {
  reply: (id: number, ok: boolean, value: unknown) => window.__TW_IPC__!.reply(id, ok, value),
  event: (name: string, payload: unknown) => window.__TW_IPC__!.event(name, payload),
};

beforeEach(async () => {
  posted = [];
  notices = [];
  window.webkit = {
    messageHandlers: {
      tw: {
        postMessage: (m) => {
          if ("cmd" in m) return void posted.push(m);
          notices.push(m);
          if ("listen" in m) queueMicrotask(() => window.__TW_IPC__!.listening(m.id));
        },
      },
    },
  };
  vi.resetModules();
  ipc = await import("./ipc");
});

afterEach(() => {
  delete window.webkit;
  delete window.__TW_IPC__;
  vi.restoreAllMocks();
});

describe("invoke", () => {
  it("posts id, command and arguments, with an empty object when none are given", () => {
    void ipc.invoke("get_config");
    void ipc.invoke("set_config", { config: { version: 1 } });
    expect(posted).toEqual([
      { id: expect.any(Number), cmd: "get_config", args: {} },
      { id: expect.any(Number), cmd: "set_config", args: { config: { version: 1 } } },
    ]);
    expect(Number.isInteger(posted[0].id)).toBe(true);
  });

  it("gives every call its own id and settles each promise by its own reply", async () => {
    const calls = ["a", "b", "c"].map((cmd) => ipc.invoke(cmd));
    const ids = posted.map((m) => m.id);
    expect(new Set(ids).size).toBe(3);
    core.reply(ids[2], true, { n: 3 });
    core.reply(ids[0], false, "first failed");
    core.reply(ids[1], true, null);
    await expect(calls[0]).rejects.toBe("first failed");
    await expect(calls[1]).resolves.toBeNull();
    await expect(calls[2]).resolves.toEqual({ n: 3 });
  });

  it.each([
    ["a plain text", "model not found: base.en", "model not found: base.en"],
    ["an empty text", "", ""],
    ["text that looks like JSON", '{"not":"parsed"}', '{"not":"parsed"}'],
    ["a value that is not text", { code: 7 }, '{"code":7}'],
  ])("rejects with %s unchanged", async (_name, value, expected) => {
    const call = ipc.invoke("x");
    core.reply(posted[0].id, false, value);
    await expect(call).rejects.toBe(expected);
  });

  it("ignores replies to unknown ids and a second reply to the same id", async () => {
    const call = ipc.invoke("x");
    const id = posted[0].id;
    expect(() => core.reply(id + 1000, true, "stray")).not.toThrow();
    core.reply(id, true, "first");
    core.reply(id, false, "second");
    await expect(call).resolves.toBe("first");
  });

  it("rejects at once when the page runs outside the application", async () => {
    delete window.webkit;
    await expect(ipc.invoke("frontend_painted")).rejects.toEqual(expect.any(String));
  });

  it("rejects arguments nested too deeply for the core to receive, posting nothing", async () => {
    const deep = (n: number) => {
      let v: unknown = 0;
      for (let i = 0; i < n; i++) v = i % 2 ? [v] : { v };
      return v;
    };
    await expect(ipc.invoke("set_config", { config: deep(100_000) })).rejects.toBe(
      "the call's arguments are nested too deeply",
    );
    expect(posted).toEqual([]);
    void ipc.invoke("set_config", { config: deep(50) });
    expect(posted).toHaveLength(1);
  });

  it("rejects with the error's message when the message cannot be posted", async () => {
    window.webkit = {
      messageHandlers: {
        tw: {
          postMessage: () => {
            throw new Error("DataCloneError");
          },
        },
      },
    };
    await expect(ipc.invoke("x", { f: () => 1 })).rejects.toBe("DataCloneError");
  });
});

describe("listen", () => {
  it("delivers the event name and payload to the listeners of that name only", async () => {
    const seen: unknown[] = [];
    await ipc.listen("pill:state", (e) => seen.push(e));
    await ipc.listen("mic:level", () => seen.push("wrong listener"));
    core.event("pill:state", { state: "listening" });
    core.event("nobody:listens", 1);
    expect(seen).toEqual([{ event: "pill:state", payload: { state: "listening" } }]);
  });

  it("unlisten removes exactly that registration, also of the same function", async () => {
    const calls: string[] = [];
    const shared = () => calls.push("shared");
    const first = await ipc.listen("e", shared);
    await ipc.listen("e", shared);
    const other = await ipc.listen("e", () => calls.push("other"));
    first();
    first(); // a second call changes nothing
    core.event("e", null);
    expect(calls).toEqual(["shared", "other"]);
    other();
    core.event("e", null);
    expect(calls).toEqual(["shared", "other", "shared"]);
  });

  it("keeps calling the other handlers when one throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    await ipc.listen("e", () => seen.push(1));
    await ipc.listen("e", () => {
      throw new Error("broken handler");
    });
    await ipc.listen("e", () => seen.push(3));
    core.event("e", null);
    expect(seen).toEqual([1, 3]);
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("skips a handler removed by an earlier one; one added meanwhile waits for the next event", async () => {
    const seen: string[] = [];
    let unlistenB: () => void = () => {};
    await ipc.listen("e", () => {
      seen.push("a");
      unlistenB();
      if (seen.length === 1) void ipc.listen("e", () => seen.push("late"));
    });
    unlistenB = await ipc.listen("e", () => seen.push("b"));
    await ipc.listen("e", () => seen.push("c"));
    core.event("e", null);
    core.event("e", null);
    expect(seen).toEqual(["a", "c", "a", "c", "late"]);
  });
});

describe("listen notices to the core", () => {
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("tells the core when the first listener of a name comes and when the last goes", async () => {
    const a1 = await ipc.listen("a", () => {});
    const a2 = await ipc.listen("a", () => {});
    const b = await ipc.listen("b", () => {});
    expect(notices).toEqual([
      { listen: "a", id: expect.any(Number) },
      { listen: "b", id: expect.any(Number) },
    ]);
    a1();
    a1();
    expect(notices).toHaveLength(2);
    a2();
    a2();
    expect(notices.slice(2)).toEqual([{ unlisten: "a" }]);
    b();
    expect(notices.slice(3)).toEqual([{ unlisten: "b" }]);
    expect(posted).toEqual([]);
  });

  it("settles a registration only once the core has taken the notice it depends on", async () => {
    const held: Notice[] = [];
    window.webkit = { messageHandlers: { tw: { postMessage: (m) => void held.push(m as Notice) } } };
    const settled: string[] = [];
    void ipc.listen("a", () => {}).then(() => settled.push("first"));
    void ipc.listen("a", () => {}).then(() => settled.push("second"));
    await flush();
    expect(settled).toEqual([]);
    expect(held).toHaveLength(1);
    const first = held[0] as { listen: string; id: number };
    window.__TW_IPC__!.listening(first.id + 1000); // an answer to no notice of this page
    await flush();
    expect(settled).toEqual([]);
    window.__TW_IPC__!.listening(first.id);
    await flush();
    expect(settled).toEqual(["first", "second"]);
  });

  it("listening again after the last listener went is a new notice, settled by its own answer", async () => {
    const held: Notice[] = [];
    window.webkit = { messageHandlers: { tw: { postMessage: (m) => void held.push(m as Notice) } } };
    const seen: unknown[] = [];
    const first = ipc.listen("a", () => seen.push("old"));
    window.__TW_IPC__!.listening((held[0] as { id: number }).id);
    (await first)();
    let again = false;
    void ipc.listen("a", (e) => seen.push(e.payload)).then(() => (again = true));
    expect(held.map((m) => ("listen" in m ? "listen" : "unlisten"))).toEqual(["listen", "unlisten", "listen"]);
    await flush();
    expect(again).toBe(false);
    window.__TW_IPC__!.listening((held[2] as { id: number }).id);
    await flush();
    expect(again).toBe(true);
    core.event("a", 7);
    expect(seen).toEqual([7]);
  });

  it("settles at once and still hears events when there is no core to tell", async () => {
    for (const setup of [
      () => delete window.webkit,
      () => {
        window.webkit = {
          messageHandlers: {
            tw: {
              postMessage: () => {
                throw new Error("DataCloneError");
              },
            },
          },
        };
      },
    ]) {
      vi.spyOn(console, "error").mockImplementation(() => {});
      setup();
      const seen: unknown[] = [];
      const unlisten = await ipc.listen("outside", (e) => seen.push(e.payload));
      core.event("outside", 1);
      unlisten();
      core.event("outside", 2);
      expect(seen).toEqual([1]);
    }
  });
});
