import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../test/fake-core";
import { cleanup, mount, settle, type Mounted } from "../test/render";
import { HotkeyField, type HotkeyFieldProps } from "./HotkeyField";

let core: FakeCore;
let shown: Mounted;
let error: ReturnType<typeof vi.spyOn>;

function show(props: Partial<HotkeyFieldProps>, handlers: Parameters<typeof installFakeCore>[0] = {}) {
  core = installFakeCore({ suspend_hotkeys: null, resume_hotkeys: null, validate_hotkey: null, ...handlers });
  shown = mount(<HotkeyField id="ptt" label="Push to talk" value="Ctrl+Alt+D" {...props} />);
  const input = shown.root.querySelector("input")!;
  return { root: shown.root, input };
}

function press(input: HTMLInputElement, code: string, key: string, mods: KeyboardEventInit = {}) {
  const e = new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods });
  act(() => void input.dispatchEvent(e));
  return e;
}

function focus(input: HTMLInputElement) {
  act(() => input.focus());
}

const fieldError = (root: HTMLElement) => root.querySelector('[role="alert"]')?.textContent ?? null;

beforeEach(() => {
  // Off a Mac, so bindings show as "Ctrl + Alt + D".
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
  error = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(cleanup);

describe("HotkeyField", () => {
  it("is a labelled field showing the binding in display form", () => {
    const { root, input } = show({ placeholder: "Press a combination" });
    expect(root.querySelector("label")?.htmlFor).toBe("ptt");
    expect(input.id).toBe("ptt");
    expect(input.value).toBe("Ctrl + Alt + D");
    expect(input.placeholder).toBe("Press a combination");
  });

  it("suspends the hotkeys on focus and resumes them on blur, only logging failures", async () => {
    const { input } = show({}, { suspend_hotkeys: () => { throw "x"; }, resume_hotkeys: () => { throw "y"; } });
    focus(input);
    act(() => input.blur());
    await settle();
    expect(core.calls.map((c) => c.cmd)).toEqual(["suspend_hotkeys", "resume_hotkeys"]);
    expect(error.mock.calls).toEqual([["suspend_hotkeys failed"], ["resume_hotkeys failed"]]);
  });

  it("shows a captured binding at once, validates it, then runs onAccepted and leaves the field", async () => {
    const order: string[] = [];
    const validate = deferred<null>();
    const { input } = show({
      onCaptured: (b) => order.push(`captured ${b}`),
      onAccepted: async (b) => {
        order.push(`accepted ${b}`);
        expect(document.activeElement).toBe(input); // still focused while saving
      },
    }, { validate_hotkey: () => validate.promise });
    focus(input);
    const e = press(input, "Space", " ", { ctrlKey: true });
    expect(e.defaultPrevented).toBe(true);
    expect(input.value).toBe("Ctrl + Space");
    expect(order).toEqual(["captured Ctrl+Space"]);
    await settle();
    expect(core.callsOf("validate_hotkey")).toEqual([{ binding: "Ctrl+Space" }]);
    validate.resolve(null);
    await settle();
    expect(order).toEqual(["captured Ctrl+Space", "accepted Ctrl+Space"]);
    expect(document.activeElement).not.toBe(input);
    expect(core.calls.map((c) => c.cmd)).toEqual(["suspend_hotkeys", "validate_hotkey", "resume_hotkeys"]);
  });

  it("shows a rejection trimmed under the field, keeps focus, and clears it on the next accepted press", async () => {
    const onAccepted = vi.fn();
    let reject = true;
    const { root, input } = show({ onAccepted }, {
      validate_hotkey: ({ binding }: Record<string, unknown>) => {
        if (reject) throw `cannot parse hotkey "${binding}": taken by the system, if you feel like it pick another`;
        return null;
      },
    });
    focus(input);
    press(input, "KeyQ", "q", { ctrlKey: true });
    await settle();
    expect(fieldError(root)).toBe('cannot parse hotkey "Ctrl+Q": taken by the system');
    expect(input.getAttribute("aria-describedby")).toBe("ptt-error");
    expect(document.activeElement).toBe(input);
    expect(onAccepted).not.toHaveBeenCalled();
    reject = false;
    press(input, "KeyW", "w", { ctrlKey: true });
    await settle();
    expect(fieldError(root)).toBeNull();
    expect(onAccepted).toHaveBeenCalledWith("Ctrl+W");
  });

  it.each([
    ["D alone", "KeyD", "d", {}],
    ["Control alone", "ControlLeft", "Control", { ctrlKey: true }],
    ["a key without a name", "NumpadAdd", "+", { altKey: true }],
  ])("ignores %s, but swallows its default action", async (_what, code, key, mods) => {
    const onCaptured = vi.fn();
    const { input } = show({ onCaptured });
    focus(input);
    const e = press(input, code, key, mods);
    await settle();
    expect(e.defaultPrevented).toBe(true);
    expect(input.value).toBe("Ctrl + Alt + D");
    expect(onCaptured).not.toHaveBeenCalled();
    expect(core.callsOf("validate_hotkey")).toEqual([]);
    expect(document.activeElement).toBe(input);
  });

  // Tab and Shift+Tab alone are how a keyboard user leaves the field; the browser moves
  // the focus, so their default action must stay.
  it.each([
    ["Tab", {}],
    ["Shift+Tab", { shiftKey: true }],
  ])("lets %s move the focus and captures nothing", async (_what, mods) => {
    const onCaptured = vi.fn();
    const { input } = show({ onCaptured });
    focus(input);
    const e = press(input, "Tab", "Tab", mods);
    await settle();
    expect(e.defaultPrevented).toBe(false);
    expect(input.value).toBe("Ctrl + Alt + D");
    expect(onCaptured).not.toHaveBeenCalled();
    expect(core.callsOf("validate_hotkey")).toEqual([]);
  });

  it.each([
    [{ ctrlKey: true }, "Ctrl+Tab"],
    [{ altKey: true, shiftKey: true }, "Alt+Shift+Tab"],
    [{ metaKey: true }, "Cmd+Tab"],
  ])("captures Tab with %j as %s", async (mods, binding) => {
    const onCaptured = vi.fn();
    const { input } = show({ onCaptured });
    focus(input);
    const e = press(input, "Tab", "Tab", mods);
    await settle();
    expect(e.defaultPrevented).toBe(true);
    expect(onCaptured).toHaveBeenCalledWith(binding);
    expect(core.callsOf("validate_hotkey")).toEqual([{ binding }]);
  });

  it("leaves the field on Escape and changes nothing", async () => {
    const onCaptured = vi.fn();
    const { input } = show({ onCaptured });
    focus(input);
    press(input, "Escape", "Escape", { ctrlKey: true });
    await settle();
    expect(document.activeElement).not.toBe(input);
    expect(input.value).toBe("Ctrl + Alt + D");
    expect(onCaptured).not.toHaveBeenCalled();
    expect(core.callsOf("validate_hotkey")).toEqual([]);
  });

  it("changes nothing on paste", () => {
    const { input } = show({});
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    act(() => void input.dispatchEvent(paste));
    expect(paste.defaultPrevented).toBe(true);
    expect(input.readOnly).toBe(true);
  });

  it("goes back to its value when the value changes", async () => {
    let setValue!: (v: string) => void;
    function Holder() {
      const [value, set] = useState("Ctrl+Alt+D");
      setValue = set;
      return <HotkeyField id="ptt" label="Push to talk" value={value} />;
    }
    core = installFakeCore({ suspend_hotkeys: null, resume_hotkeys: null, validate_hotkey: () => { throw "no"; } });
    shown = mount(<Holder />);
    const input = shown.root.querySelector("input")!;
    focus(input);
    press(input, "KeyK", "k", { shiftKey: true });
    await settle();
    expect(input.value).toBe("Shift + K");
    act(() => setValue("Ctrl+Alt+Space"));
    expect(input.value).toBe("Ctrl + Alt + Space");
  });

  it("ignores a validation answer that arrives after the field was removed", async () => {
    const validate = deferred<null>();
    const onAccepted = vi.fn();
    const { input } = show({ onAccepted }, { validate_hotkey: () => validate.promise });
    focus(input);
    press(input, "KeyD", "d", { ctrlKey: true });
    await settle();
    shown.unmount();
    validate.resolve(null);
    await settle();
    expect(onAccepted).not.toHaveBeenCalled();
  });
});
