import type { Config } from "../lib/types";

// The core's default settings record, as get_config answers on a first run.
export function defaultConfig(): Config {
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
    app: { launchAtLogin: false, onboardingComplete: false },
  };
}

// The same record after the wizard has been finished.
export function onboardedConfig(): Config {
  const c = defaultConfig();
  c.app.onboardingComplete = true;
  return c;
}
