import { afterEach, describe, expect, it, vi } from "vitest";
import { afterFirstPaint } from "./paint";

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
}

describe("afterFirstPaint", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    delete (document as { hidden?: boolean }).hidden;
  });

  it("waits for the second animation frame of a visible page", () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    setHidden(false);
    const done = vi.fn();
    afterFirstPaint(done);
    frames.shift()!(0);
    expect(done).not.toHaveBeenCalled();
    frames.shift()!(16);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("does not wait for frames in a hidden page, which gets none", () => {
    vi.useFakeTimers();
    const frame = vi.fn();
    vi.stubGlobal("requestAnimationFrame", frame);
    setHidden(true);
    const done = vi.fn();
    afterFirstPaint(done);
    vi.runAllTimers();
    expect(done).toHaveBeenCalledTimes(1);
    expect(frame).not.toHaveBeenCalled();
  });
});
