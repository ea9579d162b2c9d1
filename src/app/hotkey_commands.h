#pragma once
// Bodies of the four hotkey IPC commands. All are synchronous commands: run them on the
// main thread, where the hotkey layer lives. Each returns the JSON answer or the
// rejection text.

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "hotkey/manager.h"
#include "platform/app_handle.h"

namespace tw::app {

// {binding: string} → null, or the validation text. Registers nothing.
Result<nlohmann::ordered_json> validate_hotkey(const nlohmann::json& args);

// The stored HotkeyStatus.
Result<nlohmann::ordered_json> get_hotkey_status(hotkey::HotkeyManager& hotkeys);

// Ends an active capture and unregisters both shortcuts → null.
Result<nlohmann::ordered_json> suspend_hotkeys(AppHandle& app, hotkey::HotkeyManager& hotkeys);

// Registers both bindings from the settings again (status announced, not returned) → null.
Result<nlohmann::ordered_json> resume_hotkeys(AppHandle& app, hotkey::HotkeyManager& hotkeys);

}  // namespace tw::app
