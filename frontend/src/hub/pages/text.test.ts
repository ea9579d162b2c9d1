import { describe, expect, it } from "vitest";
import { hardwareLine, historyMeta, parseHints, parseRetention } from "./text";

const GIB = 1024 ** 3;

describe("hardware line", () => {
  it.each([
    ["cpu-typical", "", 17179869184, "Detected: CPU · 16 GB RAM — recommended model highlighted below."],
    ["nvidia", "RTX 3060 (12288 MB)", 32 * GIB, "Detected: NVIDIA GPU · RTX 3060 (12288 MB) · 32 GB RAM — recommended model highlighted below."],
    ["apple-silicon", "Apple Silicon (integrated)", 0, "Detected: Apple Silicon · Apple Silicon (integrated) — recommended model highlighted below."],
    ["cpu-weak", "", 7.6 * GIB, "Detected: CPU (limited RAM) · 8 GB RAM — recommended model highlighted below."],
    ["riscv-board", "", 0, "Detected: riscv-board — recommended model highlighted below."],
  ])("tier %s, gpu %j, ram %d", (tier, gpu, ram, line) => {
    expect(hardwareLine({ tier, gpu, ram, os: "linux" })).toBe(line);
  });

  it("reads Detecting hardware… before the answer", () => {
    expect(hardwareLine(null)).toBe("Detecting hardware…");
  });
});

describe("vocabulary hints", () => {
  it.each([
    [" Tavlo ,  Supabase ,, Ollama,", ["Tavlo", "Supabase", "Ollama"]],
    ["", []],
    [" , ,", []],
    ["a,b", ["a", "b"]],
    ["two words, kept", ["two words", "kept"]],
  ])("%j gives %j", (text, hints) => {
    expect(parseHints(text)).toEqual(hints);
  });
});

describe("retention days", () => {
  it.each([
    ["400", null],
    ["30 days", 30],
    ["", null],
    ["0", null],
    ["1", 1],
    ["365", 365],
    ["366", null],
    ["days 30", null],
    ["-5", null],
    ["12.9", 12],
  ])("%j reads as %s", (text, days) => {
    expect(parseRetention(text)).toBe(days);
  });
});

describe("history item line", () => {
  const item = {
    id: 1,
    timestamp: 1700000000,
    rawTranscript: "r",
    cleanedText: "c",
    language: "en",
    targetApp: "",
    durationMs: 900,
  };
  it("shows the moment in seconds, the language in capitals, and the app only when known", () => {
    const moment = new Date(1700000000 * 1000).toLocaleString("en-GB");
    expect(historyMeta(item, "en-GB")).toEqual([moment, "EN"]);
    expect(historyMeta({ ...item, language: "", targetApp: "Editor" }, "en-GB")).toEqual([moment, "Editor"]);
  });
});
