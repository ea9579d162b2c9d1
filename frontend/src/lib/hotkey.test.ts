import { describe, expect, it } from "vitest";
import { bindingFromEvent, displayBinding, keyName } from "./hotkey";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

describe("keyName", () => {
  it.each([
    ["KeyA", "A"],
    ["KeyZ", "Z"],
    ["Digit0", "0"],
    ["Digit9", "9"],
    ["F1", "F1"],
    ["F12", "F12"],
    ["F24", "F24"],
    ["Space", "Space"],
    ["Enter", "Enter"],
    ["Tab", "Tab"],
    ["Backspace", "Backspace"],
    ["Delete", "Delete"],
    ["Home", "Home"],
    ["End", "End"],
    ["PageUp", "PageUp"],
    ["PageDown", "PageDown"],
    ["ArrowUp", "Up"],
    ["ArrowDown", "Down"],
    ["ArrowLeft", "Left"],
    ["ArrowRight", "Right"],
    ["Minus", "-"],
    ["Equal", "="],
    ["Comma", ","],
    ["Period", "."],
    ["Slash", "/"],
    ["Backslash", "\\"],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Semicolon", ";"],
    ["Quote", "'"],
    ["Backquote", "`"],
  ])("names %s as %s", (code, name) => {
    expect(keyName(code)).toBe(name);
  });

  it.each(["F0", "F25", "F01", "Keya", "KeyAB", "Digit10", "Numpad1", "Escape", "ControlLeft", "", "toString", "constructor"])(
    "gives no name to %j",
    (code) => {
      expect(keyName(code)).toBeNull();
    },
  );
});

const press = (code: string, key: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("bindingFromEvent", () => {
  it.each([
    ["Control, Option and D", press("KeyD", "∂", { ctrlKey: true, altKey: true }), "Ctrl+Alt+D"],
    ["Shift and Digit2 on any layout", press("Digit2", "\"", { shiftKey: true }), "Shift+2"],
    ["all four modifiers in fixed order", press("KeyK", "k", { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), "Ctrl+Alt+Shift+Cmd+K"],
    ["Control and Space", press("Space", " ", { ctrlKey: true }), "Ctrl+Space"],
    ["Cmd and a table key", press("ArrowLeft", "ArrowLeft", { metaKey: true }), "Cmd+Left"],
    ["D alone", press("KeyD", "d"), null],
    ["Control alone", press("ControlLeft", "Control", { ctrlKey: true }), null],
    ["Shift alone while Alt is held", press("ShiftLeft", "Shift", { altKey: true, shiftKey: true }), null],
    ["Meta alone", press("MetaLeft", "Meta", { metaKey: true }), null],
    ["a key without a name", press("Numpad1", "1", { ctrlKey: true }), null],
  ])("%s", (_what, e, binding) => {
    expect(bindingFromEvent(e)).toBe(binding);
  });
});

describe("displayBinding", () => {
  it.each([
    ["Ctrl+Alt+D", "⌃ Control + ⌥ Option + D", "Ctrl + Alt + D"],
    ["Cmd+Shift+K", "⌘ Command + ⇧ Shift + K", "Cmd + Shift + K"],
    ["control+option+super+x", "⌃ Control + ⌥ Option + ⌘ Command + x", "control + option + super + x"],
    ["COMMAND+Meta+Space", "⌘ Command + ⌘ Command + Space", "COMMAND + Meta + Space"],
    [" Ctrl + +D ", "⌃ Control + D", "Ctrl + D"],
    ["", "", ""],
    ["+", "+", "+"],
    [" + ", " + ", " + "],
  ])("%j", (binding, mac, linux) => {
    expect(displayBinding(binding, MAC)).toBe(mac);
    expect(displayBinding(binding, LINUX)).toBe(linux);
  });
});
