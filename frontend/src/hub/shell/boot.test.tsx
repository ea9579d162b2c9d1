import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onboardedConfig } from "../../test/config";
import { installFakeCore, type FakeCore } from "../../test/fake-core";
import { settle } from "../../test/render";
import { startHub } from "./boot";
import { ErrorBoundary } from "./ErrorBoundary";

vi.mock("../pages/GeneralPage", () => ({ GeneralPage: () => <p>general</p> }));

let core: FakeCore | null = null;
let frames: FrameRequestCallback[];
let root: HTMLElement;

beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  root = document.createElement("div");
  document.body.appendChild(root);
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  core?.uninstall();
  core = null;
  delete window.__twBootClear;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function nextFrame() {
  await act(() => frames.shift()!(performance.now()));
  await settle();
}

describe("startHub", () => {
  it("fails without the root element", () => {
    expect(() => startHub(null)).toThrow("Root element not found");
  });

  it("clears the boot label on the first frame and reports the paint on the second", async () => {
    core = installFakeCore({ get_config: onboardedConfig(), frontend_painted: null });
    const clear = vi.fn();
    window.__twBootClear = clear;
    act(() => startHub(root));
    await settle();
    expect([clear.mock.calls.length, core.callsOf("frontend_painted").length]).toEqual([0, 0]);
    await nextFrame();
    expect([clear.mock.calls.length, core.callsOf("frontend_painted").length]).toEqual([1, 0]);
    await nextFrame();
    expect([clear.mock.calls.length, core.callsOf("frontend_painted").length]).toEqual([1, 1]);
    expect(root.querySelector("main h1")?.textContent).toBe("General");
  });

  it("reports the paint of a hidden window, which gets no frames, right after rendering", async () => {
    vi.useFakeTimers();
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    try {
      core = installFakeCore({ get_config: onboardedConfig(), frontend_painted: null });
      act(() => startHub(root));
      await act(async () => {
        await vi.runAllTimersAsync();
      });
      await settle();
      expect(core.callsOf("frontend_painted")).toHaveLength(1);
      expect(frames).toHaveLength(0);
    } finally {
      delete (document as { hidden?: boolean }).hidden;
      vi.useRealTimers();
    }
  });

  it("only logs a failed paint report", async () => {
    core = installFakeCore({ get_config: onboardedConfig(), frontend_painted: () => { throw "no window"; } });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() => startHub(root));
    await nextFrame();
    await nextFrame();
    expect(error.mock.calls).toEqual([["frontend_painted failed"]]);
  });

  it("reports no paint outside the application, and still clears the label", async () => {
    const clear = vi.fn();
    window.__twBootClear = clear;
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() => startHub(root));
    await nextFrame();
    await nextFrame();
    expect(clear).toHaveBeenCalledTimes(1);
    expect(error).not.toHaveBeenCalledWith("frontend_painted failed");
  });
});

describe("ErrorBoundary", () => {
  function Broken(): never {
    throw Object.assign(new TypeError("config.app is undefined"), { stack: "TypeError: config.app is undefined\n    at Hub" });
  }

  it("replaces the page with the error and its stack, and logs it", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() =>
      render(
        <ErrorBoundary>
          <p>before</p>
          <Broken />
        </ErrorBoundary>,
        root,
      ),
    );
    const shown = root.querySelector('[role="alert"]') as HTMLElement;
    expect(root.textContent).toBe(
      "Tavlo Vadader hit an error while rendering.\n\nTypeError: config.app is undefined\n    at Hub",
    );
    expect(shown.style.position).toBe("fixed");
    expect(error.mock.calls[0][0]).toBe("Tavlo Vadader Hub render error");
  });

  it("shows a thrown value that is not an error as text", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function ThrowsText(): never {
      throw "bad state";
    }
    act(() =>
      render(
        <ErrorBoundary>
          <ThrowsText />
        </ErrorBoundary>,
        root,
      ),
    );
    expect(root.textContent).toBe("Tavlo Vadader hit an error while rendering.\n\nbad state");
  });
});
