#pragma once
// Bodies of the three settings commands. All are synchronous commands: run them on the main
// thread. Each returns the JSON answer or the rejection text.

#include <functional>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config.h"
#include "hotkey/manager.h"
#include "platform/app_handle.h"
#include "platform/autostart.h"

namespace tw::app {

// The stored settings record.
Result<nlohmann::ordered_json> get_config(config::ConfigState& config);

// What set_config needs besides the settings (app.states().config and .history): the
// services its effects reach. The file is the platform's (Config::default_path).
struct SettingsEffects {
  AppHandle& app;
  hotkey::HotkeyManager& hotkeys;
  Autostart& autostart;
  std::function<void(AppHandle&)> apply_pill_visibility;  // pill::apply_visibility
};

// {config: Config} → the record as stored. Saves under the settings lock (the active model
// keeps its stored value, the retention days clamped to 1..365), then runs the effects of
// what changed: hotkeys re-registered, history pruned, pill visibility, launch at login.
// A failed save changes nothing and runs no effect.
Result<nlohmann::ordered_json> set_config(const SettingsEffects& fx, const nlohmann::json& args);
// The same with the record already read (the dispatcher's reader has done that).
Result<nlohmann::ordered_json> set_config(const SettingsEffects& fx, const config::Config& submitted);

// {id: string} → null. Makes a catalogue model active and saves; when the save fails the new
// id stays in memory and the save's text is returned.
Result<nlohmann::ordered_json> select_model(config::ConfigState& config, const nlohmann::json& args);

}  // namespace tw::app
