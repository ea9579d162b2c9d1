import { describe, expect, it } from "vitest";
import { barDelayMs, demoFrame, DEMO_TEXT } from "./demo";
import { tryItStatus } from "./status";

describe("demonstration frames", () => {
  it.each([
    [0, "hold", 0, 2600],
    [2599, "hold", 0, 1],
    [2600, "release", 0, 700],
    [3300, "reveal", 0, 52], // the first character after 1800/35 ms
    [3352, "reveal", 1, 51],
    [3300 + 900, "reveal", 17, 26],
    [5099, "reveal", 34, 1],
    [5100, "pause", 35, 1200],
    [6299, "pause", 35, 1],
    [6300, "hold", 0, 2600], // the loop starts over and the typing with it
    [6300 * 3 + 2600, "release", 0, 700],
  ])("at %i ms: %s with %i characters, next change in %i ms", (t, phase, typed, nextMs) => {
    expect(demoFrame(t)).toEqual({ phase, typed, nextMs });
  });

  it("types the whole text over the reveal, one character at a time", () => {
    const counts: number[] = [];
    for (let t = 3300; t < 5100; t++) counts.push(demoFrame(t).typed);
    const steps = counts.filter((n, i) => i > 0 && n !== counts[i - 1]).length;
    expect(steps).toBe(DEMO_TEXT.length - 1); // none skipped; the last one lands as the pause begins
  });

  it.each([
    [0, 0],
    [4, 480],
    [5, 0],
    [13, 360],
  ])("bar %i bounces %i ms late", (i, ms) => {
    expect(barDelayMs(i)).toBe(ms);
  });
});

describe("try-it status line", () => {
  const oops = "Focus changed - text saved to History (tray > Open > History)";
  it.each([
    ["idle", oops, true, oops, "error"],
    ["listening", oops, true, oops, "error"], // a remembered message outranks every state
    ["listening", null, false, "Listening — keep talking…", "accent"],
    ["transcribing", null, true, "Heard you — transcribing…", "accent"],
    ["injecting", null, true, "Inserting text…", "accent"],
    ["error", null, true, "Something went wrong — try again.", "error"],
    ["idle", null, true, "Ready — hold the hotkey and speak.", "muted"],
    ["idle", null, false, "Preparing the speech engine — first launch takes a few extra seconds…", "muted"],
  ] as const)("%s, message %s, ready %s", (state, message, ready, text, tone) => {
    expect(tryItStatus(state, message, ready)).toEqual({ text, tone });
  });
});
