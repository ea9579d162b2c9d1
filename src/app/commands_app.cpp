// The bodies that other modules own, reached with the states they need. Bodies that still
// take a JSON argument object get one rebuilt from the arguments already read, so they
// see exactly what the reader accepted.

#include "app/commands_app.h"

#include "app/app_context.h"
#include "app/hotkey_commands.h"
#include "app/hub.h"
#include "app/inject_commands.h"
#include "app/listening_commands.h"
#include "app/model_commands.h"
#include "app/ollama_commands.h"
#include "app/permission_commands.h"
#include "app/settings_commands.h"
#include "hotkey/manager.h"
#include "pill/pill.h"
#include "update/restart.h"
#include "update/updater.h"
#include "update/updater_settings.h"

namespace tw::run {

namespace {

using nlohmann::json;

bool registered(const auto*... states) { return ((states != nullptr) && ...); }

hotkey::HotkeyManager* hotkey_manager(AppHandle& app) {
  return dynamic_cast<hotkey::HotkeyManager*>(app.states().hotkeys);
}

json id_object(const std::string& id) { return {{"id", id}}; }

// The context's updater settings with the running version.
update::Settings updater_settings() {
  const app::AppContext ctx = app::build_context({});
  update::Settings settings{.endpoint = ctx.updater.endpoints.empty() ? std::string() : ctx.updater.endpoints.front(),
                            .pubkey = ctx.updater.pubkey,
                            .current_version = ctx.package.version};
  settings.limits.start_limit = update::built_in_start_limit();
  return settings;
}

}  // namespace

Failure not_ready() { return fail("the application is not ready yet"); }

CommandResult AppCommands::get_config(NoArgs) {
  auto* config = app_.states().config;
  if (!registered(config)) return not_ready();
  return app::get_config(*config);
}

CommandResult AppCommands::set_config(ConfigArgs args) {
  AppStates& s = app_.states();
  hotkey::HotkeyManager* hotkeys = hotkey_manager(app_);
  if (!registered(s.config, s.history, hotkeys, s.autostart)) return not_ready();
  const app::SettingsEffects fx{app_, *hotkeys, *s.autostart, pill::apply_visibility};
  return app::set_config(fx, args.config);
}

CommandResult AppCommands::list_models(NoArgs) {
  auto* config = app_.states().config;
  if (!registered(config)) return not_ready();
  return app::list_models(*config);
}

CommandResult AppCommands::select_model(ModelIdArgs args) {
  auto* config = app_.states().config;
  if (!registered(config)) return not_ready();
  return app::select_model(*config, id_object(args.id));
}

CommandResult AppCommands::delete_model(ModelIdArgs args) {
  auto* config = app_.states().config;
  if (!registered(config)) return not_ready();
  return app::delete_model(*config, id_object(args.id));
}

CommandResult AppCommands::recommend_model(LanguageArgs args) {
  auto* config = app_.states().config;
  if (!registered(config)) return not_ready();
  return app::recommend_model(*config, {{"language", args.language}});
}

CommandResult AppCommands::get_hardware_tier(NoArgs) { return app::get_hardware_tier(); }

CommandResult AppCommands::supported_languages(NoArgs) { return app::supported_languages(); }

CommandResult AppCommands::validate_hotkey(BindingArgs args) {
  return app::validate_hotkey({{"binding", args.binding}});
}

CommandResult AppCommands::get_hotkey_status(NoArgs) {
  auto* hotkeys = hotkey_manager(app_);
  if (!registered(hotkeys)) return not_ready();
  return app::get_hotkey_status(*hotkeys);
}

CommandResult AppCommands::suspend_hotkeys(NoArgs) {
  auto* hotkeys = hotkey_manager(app_);
  if (!registered(hotkeys)) return not_ready();
  return app::suspend_hotkeys(app_, *hotkeys);
}

CommandResult AppCommands::resume_hotkeys(NoArgs) {
  auto* hotkeys = hotkey_manager(app_);
  if (!registered(hotkeys, app_.states().config)) return not_ready();
  return app::resume_hotkeys(app_, *hotkeys);
}

CommandResult AppCommands::open_permission_pane(PermissionArgs args) {
  return app::open_permission_pane({{"which", args.which}});
}

CommandResult AppCommands::frontend_painted(NoArgs) {
  if (!registered(app_.states().config)) return not_ready();
  return run::frontend_painted(app_);
}

CommandResult AppCommands::start_listening(NoArgs) {
  if (!registered(app_.states().pipeline, app_.states().audio)) return not_ready();
  return app::start_listening(app_);
}

CommandResult AppCommands::stop_listening(NoArgs) {
  if (!registered(app_.states().pipeline, app_.states().audio)) return not_ready();
  return app::stop_listening(app_);
}

CommandResult AppCommands::cancel_listening(NoArgs) {
  if (!registered(app_.states().pipeline, app_.states().audio)) return not_ready();
  return app::cancel_listening(app_);
}

CommandResult AppCommands::check_for_update(NoArgs) {
  auto offer = update::check(updater_settings());
  if (!offer) return fail(offer.error());
  if (!*offer) return nullptr;
  nlohmann::ordered_json info;
  info["version"] = (*offer)->version;
  info["currentVersion"] = (*offer)->current_version;
  info["notes"] = (*offer)->notes ? json((*(*offer)->notes)) : json(nullptr);
  return info;
}

// On success the call is never answered: the process restarts as the new version.
CommandResult AppCommands::install_update(NoArgs) {
  auto installed = update::install(updater_settings());
  if (!installed) return fail(installed.error());
  update::request_restart(std::move(*installed));
  app_.exit(0);
  update::wait_for_restart();
}

CommandResult AppCommands::get_permissions(NoArgs) {
  if (!registered(app_.states().desktop)) return not_ready();
  return app::get_permissions(app_);
}

CommandResult AppCommands::request_permission(PermissionArgs args) {
  if (!registered(app_.states().desktop)) return not_ready();
  return app::request_permission(app_, {{"which", args.which}});
}

CommandResult AppCommands::request_mic_permission(NoArgs) {
  if (!registered(app_.states().desktop)) return not_ready();
  return app::request_mic_permission(app_);
}

CommandResult AppCommands::reinject_history(ReinjectArgs args) {
  AppStates& s = app_.states();
  if (!registered(s.config, s.history, s.injection)) return not_ready();
  json use_raw = args.use_raw ? json(*args.use_raw) : json(nullptr);
  return app::reinject_history(app_, {{"id", args.id}, {"useRaw", use_raw}});
}

CommandResult AppCommands::download_model(ModelIdArgs args) {
  return app::download_model(app_, id_object(args.id));
}

CommandResult AppCommands::get_ollama_status(NoArgs) {
  auto* config = app_.states().config;
  if (!registered(config)) return not_ready();
  return app::get_ollama_status(*config);
}

CommandResult AppCommands::pull_ollama_model(OllamaModelArgs args) {
  if (!registered(app_.states().config)) return not_ready();
  return app::pull_ollama_model(app_, {{"model", args.model}});
}

}  // namespace tw::run
