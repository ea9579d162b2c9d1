#include "app/hotkey_commands.h"

#include "common/format.h"

namespace tw::app {

Result<nlohmann::ordered_json> validate_hotkey(const nlohmann::json& args) {
  constexpr std::string_view command = "validate_hotkey";
  if (!args.is_object()) return fail(format("invalid arguments for command {}: expected an object", command));
  auto it = args.find("binding");
  if (it == args.end()) return fail(format("invalid argument \"binding\" for command {}: missing", command));
  if (!it->is_string()) return fail(format("invalid argument \"binding\" for command {}: expected a string", command));
  if (auto s = hotkey::validate_binding(it->get<std::string>()); !s) return fail(s.error());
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
