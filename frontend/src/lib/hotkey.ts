// Hotkey capture: names keys by their physical code (so Shift+2 stays "Shift+2" whatever
// character the layout gives), builds bindings the core's parser reads, and shows them.
import { isMac } from "./text";

const NAMED: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Delete: "Delete",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Minus: "-",
  Equal: "=",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  BracketLeft: "[",
  BracketRight: "]",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
};

export function keyName(code: string): string | null {
  if (Object.prototype.hasOwnProperty.call(NAMED, code)) return NAMED[code];
  let m = /^Key([A-Z])$/.exec(code) ?? /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9][0-9]?)$/.exec(code);
  if (m && Number(m[1]) <= 24) return code;
  return null;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

export function bindingFromEvent(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const name = keyName(e.code);
  if (name === null) return null;
  const mods: string[] = [];
  if (e.ctrlKey) mods.push("Ctrl");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  if (e.metaKey) mods.push("Cmd");
  if (mods.length === 0) return null;
  return [...mods, name].join("+");
}

const MAC_FORMS: Record<string, string> = {
  ctrl: "⌃ Control",
  control: "⌃ Control",
  alt: "⌥ Option",
  option: "⌥ Option",
  shift: "⇧ Shift",
  super: "⌘ Command",
  cmd: "⌘ Command",
  command: "⌘ Command",
  meta: "⌘ Command",
};

export function displayBinding(binding: string, userAgent: string = navigator.userAgent): string {
  const parts = binding
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  if (parts.length === 0) return binding;
  if (!isMac(userAgent)) return parts.join(" + ");
  return parts.map((p) => MAC_FORMS[p.toLowerCase()] ?? p).join(" + ");
}
