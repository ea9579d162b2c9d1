import { useEffect, useState } from "preact/hooks";
import { useEvent } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import type { Config, NavigatePayload } from "../../lib/types";
import { Wizard } from "../wizard/Wizard";
import { Hub } from "./Hub";
import { loadConfig } from "./load";
import { ONBOARDING_KEY } from "./onboarding";
import { isTab, type Tab } from "./tabs";

function Wordmark() {
  return <span class="wordmark muted">Tavlo Vadader</span>;
}

function LoadFailed(p: { reload: () => void }) {
  return (
    <div class="screen-center">
      <Wordmark />
      <p role="alert">Couldn’t load your settings. Please restart the app.</p>
      <button type="button" class="btn" onClick={p.reload}>
        Retry
      </button>
    </div>
  );
}

function forgetProgress(): void {
  try {
    localStorage.removeItem(ONBOARDING_KEY);
  } catch {
    // The wizard is done either way; a stale key only costs a restore nobody sees.
  }
}

export function Shell(p: { reload?: () => void }) {
  const [config, setConfig] = useState<Config | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [persistError, setPersistError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>("General");

  useEffect(
    () =>
      loadConfig(
        (c) => {
          setConfig(c);
          setLoadError(null);
        },
        setLoadError,
      ),
    [],
  );

  useEvent<NavigatePayload>("hub:navigate", (payload) => {
    if (isTab(payload?.tab)) setTab(payload.tab);
  });

  const finish = async (working: Config) => {
    setPersistError(null);
    const done = { ...working, app: { ...working.app, onboardingComplete: true } };
    try {
      const stored = await invoke<Config>("set_config", { config: done });
      forgetProgress();
      setConfig(stored);
    } catch (err) {
      setPersistError(String(err));
    }
  };

  if (config === null) {
    if (loadError !== null) return <LoadFailed reload={p.reload ?? (() => location.reload())} />;
    return (
      <div class="screen-center">
        <Wordmark />
      </div>
    );
  }
  if (!config.app.onboardingComplete) {
    return (
      <div class="wizard-backdrop">
        <div class="wizard-card">
          <Wizard config={config} onFinish={finish} persistError={persistError} />
        </div>
      </div>
    );
  }
  return <Hub config={config} setConfig={setConfig} tab={tab} setTab={setTab} />;
}
