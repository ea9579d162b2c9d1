#include "app/app_context.h"

#include <algorithm>
#include <array>

#include "common/env.h"
#include "platform/image_decode.h"
#include "update/updater_settings.h"

namespace tw::app {

namespace {

constexpr std::array<std::string_view, 30> kCommands{
    "get_config",        "set_config",          "list_models",        "select_model",
    "delete_model",      "recommend_model",     "list_history",       "delete_history",
    "get_stt_ready",     "get_app_version",     "get_hardware_tier",  "supported_languages",
    "validate_hotkey",   "get_hotkey_status",   "suspend_hotkeys",    "resume_hotkeys",
    "open_permission_pane", "frontend_painted", "start_listening",    "stop_listening",
    "cancel_listening",  "check_for_update",    "install_update",     "get_permissions",
    "request_permission", "request_mic_permission", "reinject_history", "download_model",
    "get_ollama_status", "pull_ollama_model"};

PackageInfo package_info() {
  return {.product_name = "Tavlo Vadader",
          .version = "0.1.11",
          .description = "Tavlo Vadader - local-first AI voice dictation",
          .package_name = "tavlo-whisper",
          .identifier = "com.tavlo-vadader.whisper"};
}

platform::WindowSpec hub_window() {
  return {.label = "hub", .page = "index.html", .title = "Tavlo Vadader",
          .width = 920, .height = 640, .min_size = std::pair{760, 520},
          .resizable = true, .focused = true, .transparent = false, .decorations = true,
          .always_on_top = false, .skip_taskbar = false, .shadow = true};
}

platform::WindowSpec pill_window() {
  return {.label = "pill", .page = "pill.html", .title = "Tavlo Vadader Pill",
          .width = 220, .height = 56, .min_size = std::nullopt,
          .resizable = false, .focused = false, .transparent = true, .decorations = false,
          .always_on_top = true, .skip_taskbar = true, .shadow = false};
}

bool contains(const auto& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::span<const std::string_view> app_commands() { return kCommands; }

bool Capability::allows(std::string_view window, std::string_view command) const {
  if (!contains(windows, window)) return false;
  return contains(kCommands, command) || contains(framework_commands, command);
}

Capability capability() {
  return {.windows = {"hub", "pill", "harness"}, .framework_commands = {"event:listen", "event:unlisten"}};
}

AppContext build_context(const ContextInputs& inputs) {
  AppContext ctx;
  ctx.package = package_info();
  ctx.windows = {hub_window(), pill_window()};
  ctx.capability = capability();
  ctx.updater = {.endpoints = {std::string(update::built_in_endpoint())},
                 .pubkey = std::string(update::built_in_pubkey())};
  ctx.asset_paths.assign(inputs.asset_paths.begin(), inputs.asset_paths.end());
  if (!inputs.icon_png.empty()) {
    if (auto icon = platform::decode_png(inputs.icon_png)) ctx.icon = std::move(*icon);
  }
  return ctx;
}

bool test_mode_from_environment() { return env_set("TW_TEST_SCRIPT"); }

}  // namespace tw::app
