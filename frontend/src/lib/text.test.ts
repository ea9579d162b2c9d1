import { describe, expect, it } from "vitest";
import { formatSize, isInstalled, isMac, trimError } from "./text";

describe("trimError", () => {
  it.each([
    [
      'cannot parse hotkey "Ctrl+Q": the key is taken, if you feel like trying another, press it',
      'cannot parse hotkey "Ctrl+Q": the key is taken',
    ],
    ["a, if you feel like x, if you feel like y", "a"],
    [", if you feel like it", ""],
    ['hotkey "D" needs at least one modifier (Ctrl/Alt/Shift/Cmd)', 'hotkey "D" needs at least one modifier (Ctrl/Alt/Shift/Cmd)'],
    ["if you feel like it", "if you feel like it"],
    ["", ""],
  ])("%j", (text, shown) => {
    expect(trimError(text)).toBe(shown);
  });
});

describe("isInstalled", () => {
  it.each([
    ["llama3.2", ["llama3.2:latest"], true],
    ["llama3.2:latest", ["llama3.2"], true],
    ["llama3.2", ["llama3.2"], true],
    ["llama3.2:3b", ["llama3.2:latest", "llama3.2"], false],
    ["llama3.2", ["llama3.2:3b"], false],
    ["llama3.2:3b", ["mistral:7b", "llama3.2:3b"], true],
    ["llama3", ["llama3.2:latest"], false],
    ["llama3.2", [], false],
  ])("%s among %j: %s", (model, names, installed) => {
    expect(isInstalled(model, names)).toBe(installed);
  });
});

describe("formatSize", () => {
  it.each([
    [59721011, "57 MB"],
    [1610612736, "1.5 GB"],
    [0, "0 MB"],
    [1073741823, "1024 MB"], // just under 1024 MiB rounds up but stays in MB
    [1073741824, "1.0 GB"],
    [3221225472, "3.0 GB"],
    [786432, "1 MB"],
  ])("%d bytes is %s", (bytes, shown) => {
    expect(formatSize(bytes)).toBe(shown);
  });
});

describe("isMac", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Mozilla/5.0 (X11; Linux x86_64)", false],
    ["mac lowercase", false],
  ])("%j: %s", (ua, mac) => {
    expect(isMac(ua)).toBe(mac);
  });
});
