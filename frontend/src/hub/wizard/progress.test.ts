import { afterEach, describe, expect, it, vi } from "vitest";
import { ONBOARDING_KEY } from "../shell/onboarding";
import type { Hotkeys, Stt } from "../../lib/types";
import { readProgress, restore, writeProgress } from "./progress";

const hotkeys: Hotkeys = { pushToTalk: "Ctrl+Shift+K", toggle: "Alt+F9", mode: "toggle" };
const stt: Stt = { activeModel: "small-q5", language: "no", backend: "auto", vocabHints: ["Tavlo"] };
const stored = (value: unknown) => JSON.stringify(value);

describe("restore", () => {
  it.each([
    ["nothing stored", null, { step: 0 }],
    ["not JSON", "{step: 3", { step: 0 }],
    ["JSON without a step", stored({ hotkeys, stt }), { step: 0 }],
    ["a step given as text", stored({ step: "3", hotkeys, stt }), { step: 0 }],
    ["a bare number", "3", { step: 0 }],
    ["an array", stored([3, hotkeys, stt]), { step: 0 }],
    ["null", "null", { step: 0 }],
    ["a fraction past the end", stored({ step: 9.7 }), { step: 7 }],
    ["a negative step", stored({ step: -2 }), { step: 0 }],
    ["a fraction inside", stored({ step: 4.9 }), { step: 4 }],
    ["everything valid", stored({ step: 5, hotkeys, stt }), { step: 5, hotkeys, stt }],
    ["a bad mode with a good stt", stored({ step: 3, hotkeys: { ...hotkeys, mode: "hold" }, stt }), { step: 3, stt }],
    ["a binding that is not text", stored({ step: 3, hotkeys: { ...hotkeys, toggle: 7 } }), { step: 3 }],
    ["hints that are not a list", stored({ step: 2, hotkeys, stt: { ...stt, vocabHints: "Tavlo" } }), { step: 2, hotkeys }],
    ["an stt without a backend", stored({ step: 2, stt: { ...stt, backend: undefined } }), { step: 2 }],
  ])("%s", (_, text, expected) => {
    expect(restore(text)).toEqual(expected);
  });

  it("takes over only the known keys of a section", () => {
    const got = restore(stored({ step: 1, hotkeys: { ...hotkeys, extra: 1 }, stt: { ...stt, extra: 2 } }));
    expect(got).toEqual({ step: 1, hotkeys, stt });
  });
});

describe("storage", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it("reads back what it wrote", () => {
    writeProgress(6, hotkeys, stt);
    expect(JSON.parse(localStorage.getItem(ONBOARDING_KEY)!)).toEqual({ step: 6, hotkeys, stt });
    expect(readProgress()).toEqual({ step: 6, hotkeys, stt });
  });

  it("starts afresh when storage cannot be read, and ignores a failed write", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(readProgress()).toEqual({ step: 0 });
    expect(() => writeProgress(2, hotkeys, stt)).not.toThrow();
  });
});
