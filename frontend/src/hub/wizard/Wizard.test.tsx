import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "preact/test-utils";
import { deferred, installFakeCore, type Args, type FakeCore } from "../../test/fake-core";
import { advance, byText, mount, settle, type Mounted } from "../../test/render";
import type { Config } from "../../lib/types";
import { ONBOARDING_KEY } from "../shell/onboarding";
import { click, defaults, field } from "../pages/testing";
import { Shell } from "../shell/Shell";
import { Wizard } from "./Wizard";

const TITLES = ["Welcome", "Microphone", "Permissions", "Hotkeys", "Language", "Model", "Cleanup", "Done"];

const loaded = (): Config => ({ ...defaults(), app: { launchAtLogin: false, onboardingComplete: false } });
const norskStt = { activeModel: "nb-small", language: "no", backend: "auto", vocabHints: ["fjord"] };

let core: FakeCore;
let wizard: Mounted | undefined;
let finished: Config[];

function stored() {
  const text = localStorage.getItem(ONBOARDING_KEY);
  return text === null ? null : JSON.parse(text);
}

async function show(progress?: unknown, persistError: string | null = null) {
  if (progress !== undefined) localStorage.setItem(ONBOARDING_KEY, JSON.stringify(progress));
  wizard = mount(<Wizard config={loaded()} onFinish={(w) => finished.push(w)} persistError={persistError} />);
  await settle();
  return wizard.root;
}

const header = () => wizard!.root.querySelector(".wz-step")!.textContent;
const button = (text: string) => byText(wizard!.root, "button", text);
const hasButton = (text: string) => [...wizard!.root.querySelectorAll("button")].some((b) => b.textContent === text);

beforeEach(() => {
  vi.useFakeTimers();
  finished = [];
  core = installFakeCore({
    get_permissions: { mic: true, accessibility: true, inputMonitoring: true },
    suspend_hotkeys: null,
    resume_hotkeys: null,
    validate_hotkey: null,
    supported_languages: [
      { code: "en", englishName: "English", nativeName: "English" },
      { code: "no", englishName: "Norwegian", nativeName: "Norsk" },
      { code: "de", englishName: "German", nativeName: "Deutsch" },
    ],
    get_hardware_tier: { tier: "cpu-typical", gpu: "", ram: 0, os: "linux" },
    recommend_model: ({ language }: Args) => ({
      id: language === "en" ? "base.en-q5" : "small-q5",
      displayName: "Small",
      sizeBytes: 59721011,
      multilingual: true,
      recommended: true,
      downloaded: false,
      active: false,
    }),
    get_config: loaded(),
    get_ollama_status: { reachable: false, models: [] },
    get_stt_ready: false,
    set_config: ({ config }: Args) => config,
    list_models: [],
  });
});

afterEach(() => {
  wizard?.unmount();
  wizard = undefined;
  core.uninstall();
  localStorage.clear();
  vi.useRealTimers();
});

describe("wizard frame", () => {
  it("walks the eight steps with Continue and Back, and hands the working copy to Finish", async () => {
    await show();
    expect(hasButton("Back")).toBe(false);
    for (let i = 0; i < 8; i++) {
      expect(header()).toBe(`Step ${i + 1} of 8 — ${TITLES[i]}`);
      expect(wizard!.root.querySelectorAll(".wz-dot-current").length).toBe(1);
      expect(wizard!.root.querySelectorAll(".wz-dot")[i].classList.contains("wz-dot-current")).toBe(true);
      if (i < 7) click(button("Continue"));
      await settle();
    }
    expect(hasButton("Continue")).toBe(false);
    click(button("Back"));
    expect(header()).toBe("Step 7 of 8 — Cleanup");
    click(button("Continue"));
    click(button("Finish"));
    expect(finished).toEqual([loaded()]);
    expect(header()).toBe("Step 8 of 8 — Done"); // the shell decides what follows
  });

  it("shows the finish's failure in the error style", async () => {
    await show({ step: 7 }, "config io error: disk full");
    const line = byText(wizard!.root, "[role=alert]", "config io error: disk full");
    expect(line.classList.contains("error-line")).toBe(true);
  });
});

describe("a model missing at start-up", () => {
  // The start-up had no model to prepare the engine with, so it never becomes ready by
  // itself: once the model is downloaded here, the first dictation starts it.
  it("is downloaded in the model step, and the done step then does not wait for the engine", async () => {
    core.on("download_model", null);
    core.on("select_model", null);
    await show({ step: 5 });
    click(button("Download & use (57 MB)"));
    await settle();
    expect(core.callsOf("download_model")).toEqual([{ id: "small-q5" }]);
    click(button("Continue"));
    click(button("Continue"));
    await settle();
    expect(wizard!.root.querySelector(".wz-status")!.textContent).toBe("Ready — hold the hotkey and speak.");
  });
});

describe("wizard progress", () => {
  it("is stored when first shown and on every step", async () => {
    await show();
    expect(stored()).toEqual({ step: 0, hotkeys: loaded().hotkeys, stt: loaded().stt });
    click(button("Continue"));
    click(button("Continue"));
    expect(stored().step).toBe(2);
    click(button("Back"));
    expect(stored().step).toBe(1);
  });

  it("resumes at the stored step with the stored sections, ignoring a bad hotkeys section", async () => {
    const badHotkeys = { pushToTalk: "Alt+K", toggle: "Alt+L", mode: "hold" };
    await show({ step: 3, hotkeys: badHotkeys, stt: norskStt });
    expect(header()).toBe("Step 4 of 8 — Hotkeys");
    expect(field(wizard!.root, "Push-to-talk").value).toBe("Ctrl + Alt + D");
    expect(stored()).toEqual({ step: 3, hotkeys: loaded().hotkeys, stt: norskStt });
  });

  it("takes a captured combination at once and keeps it when the core rejects it", async () => {
    const verdict = deferred();
    core.on("validate_hotkey", () => verdict.promise);
    await show({ step: 3 });
    const toggle = field(wizard!.root, "Toggle");
    act(() => {
      toggle.focus();
      toggle.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true }));
    });
    expect(stored().hotkeys).toEqual({ ...loaded().hotkeys, toggle: "Ctrl+K" });
    verdict.reject(`cannot parse hotkey "Ctrl+K": taken, if you feel like trying another`);
    await settle();
    expect(byText(wizard!.root, "[role=alert]", `cannot parse hotkey "Ctrl+K": taken`)).toBeTruthy();
    click(button("Continue"));
    expect(stored()).toEqual({ step: 4, hotkeys: { ...loaded().hotkeys, toggle: "Ctrl+K" }, stt: loaded().stt });
  });

  it("asks for the model of the language chosen the step before", async () => {
    await show({ step: 4 });
    const norsk = wizard!.root.querySelector<HTMLInputElement>("input[value=no]")!;
    click(norsk);
    expect(stored().stt.language).toBe("no");
    click(button("Continue"));
    await settle();
    expect(core.callsOf("recommend_model")).toEqual([{ language: "no" }]);
    expect(wizard!.root.textContent).toContain("Recommended for your language: Small (57 MB)");
  });

  it("sends the working copy at once when restored onto the done step", async () => {
    await show({ step: 9.7, stt: norskStt });
    expect(header()).toBe("Step 8 of 8 — Done");
    expect(core.callsOf("set_config")).toEqual([{ config: { ...loaded(), stt: norskStt } }]);
    await advance(10000);
    expect(core.callsOf("set_config")).toHaveLength(1); // nothing changed meanwhile
  });
});

describe("leaving a step", () => {
  it.each([
    [1, "get_permissions", 2000],
    [6, "get_ollama_status", 3000],
    [7, "get_stt_ready", 1500],
  ])("step %i stops asking %s", async (step, cmd, period) => {
    await show({ step });
    await advance(period);
    expect(core.callsOf(cmd)).toHaveLength(2);
    click(button("Back"));
    await advance(period * 4);
    expect(core.callsOf(cmd)).toHaveLength(2);
  });

  it.each([0, 1, 2, 3, 4, 5, 6, 7])("step %i leaves no timer behind", async (step) => {
    await show({ step });
    await advance(100);
    wizard!.unmount();
    wizard = undefined;
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("finishing inside the shell", () => {
  it("saves the working copy as onboarded, forgets the progress and shows the hub on General", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined); // the hub's own polls
    localStorage.setItem(ONBOARDING_KEY, JSON.stringify({ step: 7, stt: norskStt }));
    wizard = mount(<Shell />);
    await settle();
    click(button("Finish"));
    await settle();
    const sends = core.callsOf("set_config");
    const sent = sends[sends.length - 1].config as Config;
    expect(sent).toEqual({ ...loaded(), stt: norskStt, app: { launchAtLogin: false, onboardingComplete: true } });
    expect(localStorage.getItem(ONBOARDING_KEY)).toBeNull();
    expect(wizard.root.querySelector("h1")!.textContent).toBe("General");
    errors.mockRestore();
  });
});
