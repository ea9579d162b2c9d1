import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PillState } from "../lib/types";
import { createPillMachine, type PillMachine, type PillView } from "./machine";

type Step =
  | { at: number; state: unknown }
  | { at: number; error: string }
  | { at: number; expect: PillState; text?: string };

let pill: PillMachine;
let views: PillView[];

beforeEach(() => {
  vi.useFakeTimers();
  views = [];
  pill = createPillMachine(
    { now: () => Date.now(), setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout },
    (v) => views.push(v),
  );
});

afterEach(() => vi.useRealTimers());

function play(steps: Step[]) {
  const start = Date.now();
  for (const step of steps) {
    vi.advanceTimersByTime(start + step.at - Date.now());
    if ("state" in step) pill.onState({ state: step.state });
    else if ("error" in step) pill.onError({ code: step.error, message: "long detail" });
    else {
      expect(pill.view().state, `state at ${step.at} ms`).toBe(step.expect);
      if (step.text) expect(pill.view().errorText).toBe(step.text);
    }
  }
}

describe("the error hold", () => {
  it.each<[string, Step[]]>([
    [
      "an idle 2 s after an error waits until 5 s",
      [
        { at: 0, error: "stt" },
        { at: 2000, state: "idle" },
        { at: 2000, expect: "error", text: "Transcription failed" },
        { at: 4999, expect: "error" },
        { at: 5000, expect: "idle" },
      ],
    ],
    [
      "listening ends the hold at once",
      [
        { at: 0, error: "mic" },
        { at: 1000, state: "listening" },
        { at: 1000, expect: "listening" },
        { at: 9000, expect: "listening" },
      ],
    ],
    [
      "a working state cancels an idle already pending",
      [
        { at: 0, error: "mic" },
        { at: 1000, state: "idle" },
        { at: 2000, state: "transcribing" },
        { at: 2000, expect: "transcribing" },
        { at: 6000, expect: "transcribing" },
      ],
    ],
    [
      "a second error holds 5 s from itself, also with an idle pending",
      [
        { at: 0, error: "stt" },
        { at: 1000, state: "idle" },
        { at: 3000, error: "inject" },
        { at: 3200, state: "idle" },
        { at: 5000, expect: "error", text: "Couldn't insert text" },
        { at: 7999, expect: "error" },
        { at: 8000, expect: "idle" },
      ],
    ],
    [
      "an idle after the hold has run out is drawn at once",
      [
        { at: 0, error: "stt" },
        { at: 5000, state: "idle" },
        { at: 5000, expect: "idle" },
      ],
    ],
    [
      "the state error alone shows the previous text",
      [
        { at: 0, state: "error" },
        { at: 0, expect: "error", text: "Something went wrong" },
        { at: 10, error: "permission" },
        { at: 20, state: "listening" },
        { at: 30, state: "error" },
        { at: 30, expect: "error", text: "Grant Accessibility" },
      ],
    ],
    [
      "an unknown code shows the general text, never the message",
      [
        { at: 0, error: "permission" },
        { at: 10, error: "disk-full" },
        { at: 10, expect: "error", text: "Something went wrong" },
      ],
    ],
  ])("%s", (_name, steps) => play(steps));

  it("stops a pending idle when disposed", () => {
    play([
      { at: 0, error: "stt" },
      { at: 1000, state: "idle" },
    ]);
    const seen = views.length;
    pill.dispose();
    vi.advanceTimersByTime(10_000);
    expect(views).toHaveLength(seen);
    expect(pill.view().state).toBe("error");
  });
});

describe("pill:state payloads", () => {
  it.each([
    ["a capitalised word", { state: "Listening" }],
    ["another word", { state: "recording" }],
    ["a word with blanks", { state: " idle" }],
    ["a number", { state: 1 }],
    ["no state", {}],
    ["null", null],
    ["a bare word", "idle"],
  ])("%s changes nothing", (_name, payload) => {
    pill.onState({ state: "transcribing" });
    const before = pill.view();
    pill.onState(payload);
    expect(pill.view()).toBe(before);
    expect(views).toHaveLength(1);
  });
});

describe("mic:level payloads", () => {
  it("keeps the last twelve levels, oldest first, in every state", () => {
    expect(pill.view().levels).toEqual(new Array(12).fill(0));
    for (let i = 1; i <= 13; i++) pill.onLevel({ rms: i / 100 });
    expect(pill.view().levels).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13].map((n) => n / 100));
    expect(pill.view().state).toBe("idle");
  });

  it.each([
    ["a text", { rms: "0.4" }],
    ["null", { rms: null }],
    ["no rms", {}],
    ["no payload", null],
  ])("%s adds a 0 level", (_name, payload) => {
    pill.onLevel({ rms: 0.3 });
    pill.onLevel(payload);
    expect(pill.view().levels.slice(-2)).toEqual([0.3, 0]);
  });
});
