import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listen } from "../lib/ipc";
import { deferred, installFakeCore, type FakeCore } from "../test/fake-core";
import { mount, settle, type Mounted } from "../test/render";
import { PillPage } from "./Pill";
import { listenAll, type Listen } from "./subscribe";

let core: FakeCore;
let page: Mounted | null;

beforeEach(() => {
  core = installFakeCore();
  page = null;
});

afterEach(() => {
  page?.unmount();
  core.uninstall();
});

async function emit(event: string, payload: unknown) {
  core.emit(event, payload);
  await settle();
}

const pill = () => page!.root.firstElementChild as HTMLElement;
const childClasses = () => [...pill().querySelectorAll("*")].map((e) => e.className);

describe("the pill page", () => {
  beforeEach(() => {
    page = mount(<PillPage listen={listen} />);
  });

  it("starts idle as one empty element", () => {
    expect(page!.root.innerHTML).toBe('<div class="pill pill-idle"></div>');
  });

  it.each([
    ["listening", new Array(12).fill("pill-bar")],
    ["transcribing", ["pill-dot-item", "pill-dot-item", "pill-dot-item"]],
    ["injecting", ["pill-check"]],
    ["error", ["pill-error-glyph", "pill-error-text"]],
  ])("draws %s", async (state, leaves) => {
    await emit("pill:state", { state });
    expect(pill().className).toBe(`pill pill-${state}`);
    const body = pill().children;
    expect(body).toHaveLength(1);
    expect([...body[0].children].map((e) => e.className)).toEqual(leaves);
  });

  it("draws the bars from the levels, oldest left, and 4 px before any level", async () => {
    await emit("pill:state", { state: "listening" });
    const heights = () => [...pill().querySelectorAll<HTMLElement>(".pill-bar")].map((b) => b.style.height);
    expect(heights()).toEqual(new Array(12).fill("4px"));
    for (const rms of [0.8, 0.25, "loud"]) await emit("mic:level", { rms });
    expect(heights().slice(-3)).toEqual(["28px", "16px", "4px"]);
  });

  it("shows the code's text after an error, never the message", async () => {
    await emit("error", { code: "focus-changed", message: "the window changed" });
    expect(pill().querySelector(".pill-error-glyph")!.textContent).toBe("!");
    expect(pill().querySelector(".pill-error-text")!.textContent).toBe("Focus changed — saved to History");
    expect(pill().textContent).not.toContain("the window changed");
  });

  it("calls no command", async () => {
    for (const state of ["listening", "transcribing", "injecting", "error", "idle"]) {
      await emit("pill:state", { state });
    }
    expect(core.calls).toEqual([]);
  });

  it("does not keep an error hold's timer once unmounted", async () => {
    vi.useFakeTimers();
    try {
      await emit("error", { code: "stt" });
      await emit("pill:state", { state: "idle" });
      expect(vi.getTimerCount()).toBe(1);
      page!.unmount();
      page = null;
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the pill page's listeners", () => {
  it("are the three events, held from the first render until unmounted", async () => {
    const live = new Set<string>();
    const tracking: Listen = async (event, handler) => {
      const unlisten = await listen(event, handler);
      live.add(event);
      return () => {
        live.delete(event);
        unlisten();
      };
    };
    page = mount(<PillPage listen={tracking} />);
    await settle();
    expect([...live].sort()).toEqual(["error", "mic:level", "pill:state"]);
    page.unmount();
    page = null;
    expect(live.size).toBe(0);
  });
});

describe("listenAll", () => {
  it("releases a registration that completes after the tear-down, and skips a failed one", async () => {
    const late = deferred<() => void>();
    const lateUnlisten = vi.fn();
    const heard: unknown[] = [];
    const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>();
    const fakeListen: Listen = (event, handler) => {
      handlers.set(event, handler);
      if (event === "late") return late.promise;
      if (event === "broken") return Promise.reject("no bridge");
      return Promise.resolve(() => handlers.delete(event));
    };
    const stop = listenAll(fakeListen, [
      ["early", (p) => heard.push(p)],
      ["broken", (p) => heard.push(p)],
      ["late", (p) => heard.push(p)],
    ]);
    await settle();
    handlers.get("early")!({ event: "early", payload: 1 });
    expect(heard).toEqual([1]);

    stop();
    expect(handlers.has("early")).toBe(false);
    handlers.get("late")!({ event: "late", payload: 2 });
    expect(heard).toEqual([1]);
    expect(lateUnlisten).not.toHaveBeenCalled();
    late.resolve(lateUnlisten);
    await settle();
    expect(lateUnlisten).toHaveBeenCalledTimes(1);
  });
});
