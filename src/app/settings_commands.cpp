#include "app/settings_commands.h"

#include <algorithm>

#include "app/args.h"
#include "app/autostart.h"
#include "common/diag.h"
#include "common/format.h"
#include "history/history.h"
#include "models/catalogue.h"

namespace tw::app {

namespace {

nlohmann::ordered_json as_json(const config::Config& cfg) {
  return nlohmann::ordered_json::parse(config::to_json_compact(cfg));
}

config::Config copy_out(config::ConfigState& state) {
  std::lock_guard lock(state.mu);
  return state.config.clone();
}

// Which effects a change calls for, from the stored and the submitted record as sent.
struct Changes {
  bool hotkeys = false;
  bool history = false;
  bool pill = false;
  bool autostart = false;
};

Changes changes_between(const config::Config& stored, const config::Config& submitted) {
  const auto& a = stored;
  const auto& b = submitted;
  return {
      .hotkeys = a.hotkeys.push_to_talk != b.hotkeys.push_to_talk ||
                 a.hotkeys.toggle != b.hotkeys.toggle || a.hotkeys.mode != b.hotkeys.mode,
      .history = a.history.enabled != b.history.enabled ||
                 a.history.retention_days != b.history.retention_days,
      .pill = a.ui.pill_visible != b.ui.pill_visible,
      .autostart = a.app.launch_at_login != b.app.launch_at_login,
  };
}

// Saves `next` while the caller holds the settings lock.
Result<void> save_locked(const config::Config& next) {
  auto path = config::Config::default_path();
  if (!path) return fail(path.error().text());
  if (auto saved = next.save_to(*path); !saved) return fail(saved.error().text());
  return {};
}

void run_effects(const SettingsEffects& fx, const Changes& changes, const config::Config& next) {
  if (changes.hotkeys) (void)fx.hotkeys.register_from_config(fx.app);
  if (changes.history) {
    if (auto* store = fx.app.states().history) {
      if (auto pruned = store->prune(next.history.retention_days); !pruned) {
        diag(format("history prune after settings change failed: {}", pruned.error()));
      }
    }
  }
  if (changes.pill && fx.apply_pill_visibility) fx.apply_pill_visibility(fx.app);
  if (changes.autostart) run::sync_autostart(fx.autostart, next.app.launch_at_login);
}

}  // namespace

Result<nlohmann::ordered_json> get_config(config::ConfigState& config) {
  return as_json(copy_out(config));
}

Result<nlohmann::ordered_json> set_config(const SettingsEffects& fx, const nlohmann::json& args) {
  auto submitted = config_arg(args, "set_config", "config");
  if (!submitted) return fail(submitted.error());
  return set_config(fx, *submitted);
}

Result<nlohmann::ordered_json> set_config(const SettingsEffects& fx, const config::Config& submitted) {
  auto& state = *fx.app.states().config;
  Changes changes;
  config::Config next;
  {
    std::lock_guard lock(state.mu);
    changes = changes_between(state.config, submitted);
    next = state.config.clone();
    next.apply_ui_update(submitted);
    next.history.retention_days = std::clamp<uint32_t>(next.history.retention_days, 1, 365);
    if (auto saved = save_locked(next); !saved) return fail(saved.error());
    state.config = next;
  }
  run_effects(fx, changes, next);
  return as_json(copy_out(state));
}

Result<nlohmann::ordered_json> select_model(config::ConfigState& config, const nlohmann::json& args) {
  auto id = string_arg(args, "select_model", "id");
  if (!id) return fail(id.error());
  if (models::by_id(*id) == nullptr) return fail(format("unknown model id \"{}\"", *id));
  std::lock_guard lock(config.mu);
  config.config.stt.active_model = *id;
  if (auto saved = save_locked(config.config); !saved) return fail(saved.error());
  return nullptr;
}

}  // namespace tw::app
