import type { Args, Earlier, Step } from "./runner";

// The calls the test page makes, phase by phase. The test that drives the page runs the
// phases in order and changes the world between some of them (the speech server let go,
// the settings folder made unwritable, more history rows); it holds the expectations.

type Record_ = Record<string, Record<string, unknown>>;

const stored = (earlier: Earlier, name: string) => earlier(name).value as Record_;

// The record of an earlier outcome with one key of one section replaced.
function changed(earlier: Earlier, name: string, section: string, key: string, value: unknown): Args {
  const base = structuredClone(stored(earlier, name));
  base[section] = { ...base[section], [key]: value };
  return { config: base };
}

function otherModel(earlier: Earlier, avoid: string[]): string {
  const models = earlier("list_models").value as { id: string }[];
  const found = models.find((m) => !avoid.includes(m.id));
  return found ? found.id : "";
}

function lastModel(earlier: Earlier): string {
  const models = earlier("list_models").value as { id: string }[];
  return models.length > 0 ? models[models.length - 1].id : "";
}
const activeModel = (earlier: Earlier, name: string) => String(stored(earlier, name).stt.activeModel);
const firstRow = (earlier: Earlier) => (earlier("list_history").value as { id: number }[])[0]?.id ?? 0;

const held: Step[] = [{ name: "stt_held", cmd: "get_stt_ready" }];

const ready: Step[] = [{ name: "stt_ready", cmd: "get_stt_ready", until: { value: true, limit: 300 } }];

const names: Step[] = [
  { name: "get_app_version", cmd: "get_app_version" },
  { name: "case_differs", cmd: "Get_App_Version" },
  { name: "prefix_only", cmd: "get_app_versio" },
  { name: "unknown", cmd: "no_such_command" },
];

const reads: Step[] = [
  { name: "config", cmd: "get_config" },
  { name: "list_models", cmd: "list_models" },
  { name: "get_hardware_tier", cmd: "get_hardware_tier" },
  { name: "supported_languages", cmd: "supported_languages" },
  { name: "recommend_model", cmd: "recommend_model", args: { language: "en" } },
  { name: "recommend_model_missing", cmd: "recommend_model" },
  { name: "recommend_model_number", cmd: "recommend_model", args: { language: 7 } },
  { name: "get_stt_ready", cmd: "get_stt_ready" },
];

const history: Step[] = [
  { name: "list_history", cmd: "list_history" },
  { name: "list_history_null", cmd: "list_history", args: { query: null, limit: null } },
  { name: "list_history_zero", cmd: "list_history", args: { limit: 0 } },
  { name: "list_history_negative", cmd: "list_history", args: { limit: -1 } },
  { name: "list_history_fraction", cmd: "list_history", args: { limit: 2.5 } },
  { name: "list_history_above_u32", cmd: "list_history", args: { limit: 4294967296 } },
  { name: "list_history_max_u32", cmd: "list_history", args: { limit: 4294967295 } },
  { name: "list_history_query", cmd: "list_history", args: { query: "  ROW 7 ", limit: 100 } },
  { name: "list_history_query_number", cmd: "list_history", args: { query: 7 } },
  { name: "delete_history_unknown", cmd: "delete_history", args: { id: 999999 } },
  { name: "delete_history_above_i64", cmd: "delete_history", args: { id: 1e19 } },
  { name: "delete_history_string", cmd: "delete_history", args: { id: "1" } },
  { name: "reinject_history", cmd: "reinject_history", args: (e) => ({ id: firstRow(e) }) },
  { name: "reinject_history_raw", cmd: "reinject_history", args: (e) => ({ id: firstRow(e), useRaw: true }) },
  { name: "reinject_history_unknown", cmd: "reinject_history", args: { id: 999999 } },
  { name: "reinject_history_bad_raw", cmd: "reinject_history", args: (e) => ({ id: firstRow(e), useRaw: "yes" }) },
  { name: "reinject_history_missing", cmd: "reinject_history" },
];

const hotkeys: Step[] = [
  { name: "validate_hotkey", cmd: "validate_hotkey", args: { binding: "Ctrl+Shift+K" } },
  { name: "validate_hotkey_bare", cmd: "validate_hotkey", args: { binding: "K" } },
  { name: "validate_hotkey_missing", cmd: "validate_hotkey" },
  { name: "get_hotkey_status", cmd: "get_hotkey_status" },
  { name: "suspend_hotkeys", cmd: "suspend_hotkeys" },
  { name: "resume_hotkeys", cmd: "resume_hotkeys", events: ["hotkeys:status"] },
];

const outside: Step[] = [
  { name: "open_permission_pane", cmd: "open_permission_pane", args: { which: "nowhere" } },
  { name: "frontend_painted", cmd: "frontend_painted" },
  { name: "get_permissions", cmd: "get_permissions" },
  { name: "request_permission", cmd: "request_permission", args: { which: "accessibility" } },
  { name: "request_permission_unknown", cmd: "request_permission", args: { which: "nowhere" } },
  { name: "request_mic_permission", cmd: "request_mic_permission" },
  { name: "download_model", cmd: "download_model", args: { id: "no-such-model" } },
  { name: "get_ollama_status", cmd: "get_ollama_status" },
  { name: "pull_ollama_model", cmd: "pull_ollama_model", args: { model: "llama3.2:3b" } },
  { name: "check_for_update", cmd: "check_for_update" },
  { name: "install_update", cmd: "install_update" },
  { name: "start_listening", cmd: "start_listening" },
  { name: "cancel_listening", cmd: "cancel_listening" },
  { name: "stop_listening", cmd: "stop_listening" },
];

const models: Step[] = [
  { name: "delete_model_active", cmd: "delete_model", args: (e) => ({ id: activeModel(e, "config") }) },
  // The test program left a file of the catalogue's last model in the user's model folder.
  { name: "delete_model", cmd: "delete_model", args: (e) => ({ id: lastModel(e) }) },
  { name: "delete_model_unknown", cmd: "delete_model", args: { id: "no-such-model" } },
  { name: "select_model_unknown", cmd: "select_model", args: { id: "no-such-model" } },
  { name: "config_after_unknown", cmd: "get_config" },
  { name: "select_model", cmd: "select_model", args: (e) => ({ id: otherModel(e, [activeModel(e, "config")]) }) },
  { name: "config_selected", cmd: "get_config" },
];

const settings: Step[] = [
  { name: "set_config_days_0", cmd: "set_config", args: (e) => changed(e, "config_selected", "history", "retentionDays", 0) },
  { name: "set_config_days_400", cmd: "set_config", args: (e) => changed(e, "config_selected", "history", "retentionDays", 400) },
  {
    name: "set_config_model",
    cmd: "set_config",
    args: (e) => changed(e, "set_config_days_400", "stt", "activeModel", otherModel(e, [activeModel(e, "set_config_days_400")])),
  },
  {
    name: "set_config_mode",
    cmd: "set_config",
    args: (e) => changed(e, "set_config_model", "hotkeys", "mode", stored(e, "set_config_model").hotkeys.mode === "toggle" ? "pushToTalk" : "toggle"),
    events: ["hotkeys:status"],
  },
  { name: "set_config_number", cmd: "set_config", args: { config: 5 } },
  { name: "set_config_missing", cmd: "set_config" },
  { name: "set_config_bad_days", cmd: "set_config", args: { config: { history: { retentionDays: "many" } } } },
  { name: "config_after_set", cmd: "get_config" },
  { name: "delete_history_null", cmd: "delete_history", args: { id: null } },
];

const unchanged: Step[] = [
  { name: "config_before_unchanged", cmd: "get_config" },
  {
    name: "set_config_unchanged",
    cmd: "set_config",
    args: (e) => ({ config: stored(e, "config_before_unchanged") }),
    events: ["hotkeys:status", "pill:state"],
  },
];

const unwritable: Step[] = [
  { name: "config_before_unwritable", cmd: "get_config" },
  { name: "set_config_unwritable", cmd: "set_config", args: (e) => changed(e, "config_before_unwritable", "history", "retentionDays", 77) },
  { name: "config_after_failed_set", cmd: "get_config" },
  {
    name: "select_model_unwritable",
    cmd: "select_model",
    args: (e) => ({ id: otherModel(e, [activeModel(e, "config_before_unwritable")]) }),
  },
  { name: "config_after_failed_select", cmd: "get_config" },
];

const deleteAll: Step[] = [{ name: "delete_history_empty", cmd: "delete_history", args: {} }];

// Round trips that let anything a page of another origin might have caused happen first.
const settle: Step[] = Array.from({ length: 20 }, (_, i) => ({ name: `settle_${i}`, cmd: "get_app_version" }));

const afterForeign: Step[] = [{ name: "config_after_foreign", cmd: "get_config" }];

export const phases: Record<string, Step[]> = {
  held,
  ready,
  commands: [...names, ...reads, ...history, ...hotkeys, ...outside, ...models, ...settings],
  unchanged,
  unwritable,
  deleteAll,
  settle,
  afterForeign,
};
