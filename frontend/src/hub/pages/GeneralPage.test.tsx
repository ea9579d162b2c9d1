import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { onboardedConfig } from "../../test/config";
import { mount, settle, type Mounted } from "../../test/render";
import type { Config, HotkeyStatus } from "../../lib/types";
import { GeneralPage } from "./GeneralPage";
import { choose, click, field, leave, shellFor, storeAsSent, typeInto, type Shell } from "./testing";

const REGISTERED: HotkeyStatus = {
  pushToTalk: { binding: "Ctrl+Alt+D", registered: true, error: null },
  toggle: { binding: "Ctrl+Alt+Space", registered: true, error: null },
};

let core: FakeCore;
let shell: Shell;
let page: Mounted;

function press(el: HTMLElement, code: string, key: string, mods: Partial<KeyboardEventInit> = {}) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods }));
  });
}

// "section.key" of every setting that differs between two records.
function changedKeys(before: Config, after: Config): string[] {
  return Object.entries(before).flatMap(([section, value]) =>
    typeof value !== "object"
      ? []
      : Object.keys(value).filter(
          (key) => JSON.stringify(value[key]) !== JSON.stringify((after as never)[section][key]),
        ).map((key) => `${section}.${key}`),
  );
}

const rows = () => [...page.root.querySelectorAll(".status-row")].map((r) => r.textContent);

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  core = installFakeCore({
    get_hotkey_status: REGISTERED,
    supported_languages: [
      { code: "en", englishName: "English", nativeName: "English" },
      { code: "nb", englishName: "Norwegian", nativeName: "Norsk bokmål" },
    ],
    suspend_hotkeys: null,
    resume_hotkeys: null,
    validate_hotkey: null,
    set_config: storeAsSent,
  });
  shell = shellFor(GeneralPage);
  page = mount(shell.ui);
  await settle();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

describe("hotkey fields", () => {
  it("saves Ctrl+Space once validate_hotkey accepts it, then asks for the status again", async () => {
    const ptt = field(page.root, "Push-to-talk");
    act(() => ptt.focus());
    press(ptt, "Space", " ", { ctrlKey: true });
    await settle();
    await settle();

    const cmds = core.calls.map((c) => c.cmd).filter((c) => c !== "supported_languages");
    expect(cmds).toEqual([
      "get_hotkey_status",
      "suspend_hotkeys",
      "validate_hotkey",
      "set_config",
      "get_hotkey_status",
      "resume_hotkeys",
    ]);
    expect(core.callsOf("validate_hotkey")).toEqual([{ binding: "Ctrl+Space" }]);
    const saved = core.callsOf("set_config")[0].config as Config;
    expect(saved.hotkeys).toEqual({ ...onboardedConfig().hotkeys, pushToTalk: "Ctrl+Space" });
    expect(shell.config().hotkeys.pushToTalk).toBe("Ctrl+Space");
    expect(document.activeElement).not.toBe(ptt);
  });

  it("shows a rejected combination with its trimmed error and saves nothing", async () => {
    core.on("validate_hotkey", () => {
      throw 'hotkey "Shift+K" is taken, if you feel like it try another';
    });
    const toggle = field(page.root, "Toggle");
    act(() => toggle.focus());
    press(toggle, "KeyK", "K", { shiftKey: true });
    await settle();

    expect(toggle.value).toBe("Shift + K");
    expect(page.root.querySelector('[role="alert"]')?.textContent).toBe('hotkey "Shift+K" is taken');
    expect(core.callsOf("set_config")).toEqual([]);
    expect(shell.config().hotkeys.toggle).toBe("Ctrl+Alt+Space");
    expect(document.activeElement).toBe(toggle);
  });

  it("shows the saved bindings again when the Config's bindings change", async () => {
    shell.replace({ ...onboardedConfig(), hotkeys: { ...onboardedConfig().hotkeys, toggle: "Ctrl+Shift+T" } });
    expect(field(page.root, "Toggle").value).toBe("Ctrl + Shift + T");
  });
});

describe("status rows", () => {
  it.each([
    ["registered", REGISTERED.pushToTalk, "Push-to-talk: registered", "dot on"],
    ["not registered", { binding: "Shift", registered: false, error: null }, "Push-to-talk: not registered", "dot"],
    [
      "refused",
      { binding: "Ctrl+Q", registered: false, error: "registration failed (combo may be taken): busy, if you feel like more" },
      "Push-to-talk: not registered — registration failed (combo may be taken): busy",
      "dot bad",
    ],
  ])("%s: reads checking… first, then the answer", async (_name, pushToTalk, text, dot) => {
    page.unmount();
    const answer = deferred<HotkeyStatus>();
    core.on("get_hotkey_status", () => answer.promise);
    page = mount(shellFor(GeneralPage).ui);
    await settle();
    expect(rows()).toEqual(["Push-to-talk: checking…", "Toggle: checking…"]);

    answer.resolve({ ...REGISTERED, pushToTalk });
    await settle();
    expect(rows()[0]).toBe(text);
    expect(page.root.querySelector(".status-row span")?.className).toBe(dot);
  });
});

describe("resuming the hotkeys", () => {
  it("resumes when the page is left while a field has focus", async () => {
    act(() => field(page.root, "Push-to-talk").focus());
    await settle();
    const before = core.callsOf("resume_hotkeys").length;
    page.unmount();
    expect(core.callsOf("resume_hotkeys").length).toBeGreaterThan(before);
    page = mount(<div />);
  });

  it("resumes when the window becomes hidden, and not when it becomes visible", () => {
    const visibility = vi.spyOn(document, "visibilityState", "get");
    visibility.mockReturnValue("visible");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(core.callsOf("resume_hotkeys")).toEqual([]);
    visibility.mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(core.callsOf("resume_hotkeys")).toEqual([{}]);
  });
});

describe("settings", () => {
  it.each([
    ["  Tavlo , Supabase,, Ollama ,", ["Tavlo", "Supabase", "Ollama"], "Tavlo, Supabase, Ollama"],
    [" , ,", [], ""],
    ["one", ["one"], "one"],
  ])("vocabulary hints %j are saved as %j", async (typed, hints, shown) => {
    const input = field(page.root, "Vocabulary hints");
    typeInto(input, typed);
    expect(core.callsOf("set_config")).toEqual([]);
    leave(input);
    await settle();
    const saved = core.callsOf("set_config").map((a) => (a.config as Config).stt.vocabHints);
    expect(saved).toEqual([hints]);
    expect(input.value).toBe(shown);
  });

  it("lists Auto-detect first, then each language by its native and English name", async () => {
    const language = field<HTMLSelectElement>(page.root, "Language");
    expect([...language.options].map((o) => [o.value, o.text])).toEqual([
      ["auto", "Auto-detect (mixed)"],
      ["en", "English (English)"],
      ["nb", "Norsk bokmål (Norwegian)"],
    ]);
    choose(language, "nb");
    await settle();
    expect(shell.config().stt.language).toBe("nb");
    expect(core.callsOf("supported_languages")).toHaveLength(1);
  });

  it("shows a saved language once the list has arrived", async () => {
    page.unmount();
    const languages = deferred<unknown>();
    core.on("supported_languages", () => languages.promise);
    const saved = onboardedConfig();
    saved.stt.language = "nb";
    page = mount(shellFor(GeneralPage, saved).ui);
    await settle();
    languages.resolve([{ code: "nb", englishName: "Norwegian", nativeName: "Norsk bokmål" }]);
    await settle();
    expect(field<HTMLSelectElement>(page.root, "Language").value).toBe("nb");
  });

  it.each([
    ["Method", "injection.method"],
    ["Restore clipboard after paste", "injection.restoreClipboard"],
    ["Skip insert if focus changed", "injection.focusGuard"],
    ["Launch at login", "app.launchAtLogin"],
    ["Show pill", "ui.pillVisible"],
  ])("%s saves %s and nothing else", async (label, path) => {
    const control = field<HTMLInputElement & HTMLSelectElement>(page.root, label);
    if (control.tagName === "SELECT") choose(control, "type");
    else click(control);
    await settle();
    const [{ config }] = core.callsOf("set_config") as { config: Config }[];
    expect(changedKeys(onboardedConfig(), config)).toEqual([path]);
  });

  it("shows a failed save in the error line at the end, keeps the edit, and does not refresh the status", async () => {
    core.on("set_config", () => {
      throw "config io error: disk full";
    });
    const statusCalls = core.callsOf("get_hotkey_status").length;
    click(field(page.root, "Show pill"));
    await settle();
    const alerts = page.root.querySelectorAll('[role="alert"]');
    expect(alerts[alerts.length - 1].textContent).toBe("config io error: disk full");
    expect(page.root.querySelector(".page")?.lastElementChild).toBe(alerts[alerts.length - 1]);
    expect(field(page.root, "Show pill").checked).toBe(false);
    expect(core.callsOf("get_hotkey_status")).toHaveLength(statusCalls);
  });
});
