// Test helpers of the page tests: the record of defaults and a stand-in for the shell that
// holds the Config a settings page edits.
import type { FunctionComponent, VNode } from "preact";
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import type { Config } from "../../lib/types";
import type { SettingsPageProps } from "./saver";

export function defaults(): Config {
  return {
    version: 1,
    hotkeys: { pushToTalk: "Ctrl+Alt+D", toggle: "Ctrl+Alt+Space", mode: "pushToTalk" },
    audio: { inputDeviceId: null, sampleRate: 16000 },
    stt: { activeModel: "base.en-q5", language: "auto", backend: "auto", vocabHints: [] },
    cleanup: {
      intensity: "medium",
      ollamaUrl: "http://localhost:11434",
      ollamaModel: "llama3.2:3b",
      timeoutMs: 8000,
      ruleFallback: true,
    },
    injection: {
      method: "paste",
      restoreClipboard: true,
      restoreDelayMs: 300,
      macUseAccessibilityInsert: true,
      focusGuard: true,
    },
    ui: { pillVisible: true, pillPosition: "bottom-center", theme: "system" },
    privacy: { cloudEnabled: false, cloudSttProvider: null, telemetry: false },
    history: { enabled: true, retentionDays: 30 },
    app: { launchAtLogin: false, onboardingComplete: true },
  };
}

// set_config as the core answers it: the record as stored.
export const storeAsSent = ({ config }: Record<string, unknown>) => config;

export interface Shell {
  ui: VNode;
  /** The Config the shell holds now. */
  config(): Config;
  /** Replaces the shell's Config, as a save elsewhere would. */
  replace(c: Config): void;
}

export function shellFor(Page: FunctionComponent<SettingsPageProps>, initial: Config = defaults()): Shell {
  let held = initial;
  let set: (c: Config) => void = () => undefined;
  function Host() {
    const [config, setConfig] = useState(initial);
    held = config;
    set = setConfig;
    return <Page config={config} setConfig={setConfig} />;
  }
  return { ui: <Host />, config: () => held, replace: (c) => act(() => set(c)) };
}

// What a user does to a control, as the browser reports it.
export function typeInto(el: HTMLInputElement, text: string): void {
  act(() => {
    el.focus();
    el.value = text;
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export function leave(el: HTMLElement): void {
  act(() => el.blur());
}

export function choose(el: HTMLSelectElement, value: string): void {
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

export function click(el: HTMLElement): void {
  act(() => el.click());
}

export function field<T extends HTMLElement = HTMLInputElement>(root: HTMLElement, label: string): T {
  const labels = [...root.querySelectorAll("label")].filter((l) => l.textContent === label);
  if (labels.length !== 1) throw new Error(`${labels.length} labels "${label}"`);
  const el = document.getElementById(labels[0].htmlFor) as T | null;
  if (!el) throw new Error(`no control for "${label}"`);
  return el;
}
