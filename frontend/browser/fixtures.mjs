// What the stand-in core answers by default: the settings with their defaults, and a small
// core that keeps the settings it is given, so a page reading them back sees its own save.

import { onboardedConfig } from "../src/test/config.ts";

export { defaultConfig as firstRunConfig, onboardedConfig } from "../src/test/config.ts";

export const ONBOARDING_KEY = "tavlo-onboarding-progress";

export const BASE_MODEL = {
  id: "base.en-q5",
  displayName: "Base English",
  sizeBytes: 59721011,
  multilingual: false,
  recommended: true,
  downloaded: true,
  active: true,
};

export const SMALL_MODEL = {
  id: "small-q5",
  displayName: "Small Multilingual",
  sizeBytes: 1610612736,
  multilingual: true,
  recommended: false,
  downloaded: false,
  active: false,
};

const LANGUAGES = [
  { code: "en", englishName: "English", nativeName: "English" },
  { code: "no", englishName: "Norwegian", nativeName: "Norsk" },
  { code: "de", englishName: "German", nativeName: "Deutsch" },
];

const ALL_GRANTED = { mic: true, accessibility: true, inputMonitoring: true };

function bindingStatus(binding) {
  return { binding, registered: true, error: null };
}

/** The command table of a core holding `config`; `overrides` replace single commands. */
export function coreTable(config = onboardedConfig(), overrides = {}) {
  let saved = config;
  return {
    get_config: () => saved,
    set_config: ({ config: next }) => (saved = next),
    frontend_painted: null,
    get_permissions: ALL_GRANTED,
    request_permission: ALL_GRANTED,
    request_mic_permission: ALL_GRANTED,
    open_permission_pane: null,
    suspend_hotkeys: null,
    resume_hotkeys: null,
    validate_hotkey: null,
    get_hotkey_status: () => ({
      pushToTalk: bindingStatus(saved.hotkeys.pushToTalk),
      toggle: bindingStatus(saved.hotkeys.toggle),
    }),
    supported_languages: LANGUAGES,
    get_hardware_tier: { tier: "cpu-typical", gpu: "", ram: 17179869184, os: "linux" },
    recommend_model: BASE_MODEL,
    select_model: null,
    download_model: null,
    delete_model: null,
    list_models: [BASE_MODEL, SMALL_MODEL],
    get_ollama_status: { reachable: false, models: [] },
    pull_ollama_model: null,
    get_stt_ready: true,
    start_listening: null,
    cancel_listening: null,
    list_history: [],
    delete_history: null,
    reinject_history: null,
    get_app_version: "0.1.11",
    check_for_update: null,
    install_update: null,
    ...overrides,
  };
}
