#include "app/hotkey_commands.h"

#include "app/args.h"

namespace tw::app {

Result<nlohmann::ordered_json> validate_hotkey(const nlohmann::json& args) {
  auto binding = string_arg(args, "validate_hotkey", "binding");
  if (!binding) return fail(binding.error());
  if (auto s = hotkey::validate_binding(*binding); !s) return fail(s.error());
  return nullptr;
}

Result<nlohmann::ordered_json> get_hotkey_status(hotkey::HotkeyManager& hotkeys) {
  return hotkey::to_json(hotkeys.status());
}

Result<nlohmann::ordered_json> suspend_hotkeys(AppHandle& app, hotkey::HotkeyManager& hotkeys) {
  hotkeys.suspend(app);
  return nullptr;
}

Result<nlohmann::ordered_json> resume_hotkeys(AppHandle& app, hotkey::HotkeyManager& hotkeys) {
  (void)hotkeys.register_from_config(app);
  return nullptr;
}

}  // namespace tw::app
