import { describe, expect, it } from "vitest";
import { barHeight } from "./bars";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    ["permission", "Grant Accessibility"],
    ["permission-mic", "Turn on microphone"],
    ["mic", "Microphone unavailable"],
    ["stt", "Transcription failed"],
    ["inject", "Couldn't insert text"],
    ["focus-changed", "Focus changed — saved to History"],
    ["model-language", "Install a matching model"],
    ["Mic", "Something went wrong"],
    ["unknown", "Something went wrong"],
    ["toString", "Something went wrong"],
    ["", "Something went wrong"],
    [undefined, "Something went wrong"],
    [7, "Something went wrong"],
  ])("code %j shows %j", (code, text) => {
    expect(errorText(code)).toBe(text);
  });
});

describe("barHeight", () => {
  it.each([
    [0, 4],
    [0.25, 16],
    [0.5, 28],
    [0.8, 28],
    [Infinity, 28],
    [-1, 4],
    ["x", 4],
    [NaN, 4],
    [null, 4],
  ])("level %j is %j px", (level, px) => {
    expect(barHeight(level)).toBe(px);
  });
});
