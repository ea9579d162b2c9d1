#include "app/model_commands.h"

#include <mutex>
#include <string>

#include "app/args.h"
#include "common/format.h"
#include "hardware/hardware.h"
#include "languages/languages.h"
#include "models/models.h"

namespace tw::app {

namespace {

std::string active_model(config::ConfigState& config) {
  std::lock_guard lk(config.mu);
  return config.config.stt.active_model;
}

}  // namespace

CommandResult list_models(config::ConfigState& config) {
  std::string active = active_model(config);
  auto info = hardware::detect();
  return models::to_json(models::list(active, info.tier));
}

CommandResult delete_model(config::ConfigState& config, const nlohmann::json& args) {
  auto id = string_arg(args, "delete_model", "id");
  if (!id) return fail(id.error());
  if (auto r = models::delete_model(*id, active_model(config)); !r) return fail(r.error());
  return nlohmann::ordered_json(nullptr);
}

CommandResult recommend_model(config::ConfigState& config, const nlohmann::json& args) {
  auto language = string_arg(args, "recommend_model", "language");
  if (!language) return fail(language.error());
  std::string active = active_model(config);
  auto info = hardware::detect();
  std::string recommended = models::recommend_model(info.tier, *language);
  for (const auto& entry : models::list(active, info.tier))
    if (entry.id == recommended) return models::to_json(entry);
  return fail(format("recommended model \"{}\" not in registry", recommended));
}

CommandResult download_model(AppHandle& app, const nlohmann::json& args) {
  auto id = string_arg(args, "download_model", "id");
  if (!id) return fail(id.error());
  if (auto r = models::download(app, *id); !r) return fail(r.error());
  return nlohmann::ordered_json(nullptr);
}

CommandResult get_hardware_tier() { return hardware::to_json(hardware::detect()); }

CommandResult supported_languages() { return languages::to_json(); }

}  // namespace tw::app
