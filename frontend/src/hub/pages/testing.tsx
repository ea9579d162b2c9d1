// Test helpers of the page tests: a stand-in for the shell that holds the Config a settings
// page edits, and what a user does to the controls.
import type { FunctionComponent, VNode } from "preact";
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import type { Config } from "../../lib/types";
import { onboardedConfig } from "../../test/config";
import type { SettingsPageProps } from "./saver";

// The wizard's tests take the settled record from here.
export const defaults = onboardedConfig;

// set_config as the core answers it: the record as stored.
export const storeAsSent = ({ config }: Record<string, unknown>) => config;

export interface Shell {
  ui: VNode;
  /** The Config the shell holds now. */
  config(): Config;
  /** Replaces the shell's Config, as a save elsewhere would. */
  replace(c: Config): void;
}

export function shellFor(Page: FunctionComponent<SettingsPageProps>, initial: Config = onboardedConfig()): Shell {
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
