#include "app/hub.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "config/config.h"

namespace tw::run {

bool onboarding_complete(AppHandle& app) {
  config::ConfigState& cfg = *app.states().config;
  std::lock_guard lock(cfg.mu);
  return cfg.config.app.onboarding_complete;
}

void show_hub_later(AppHandle& app) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  (void)app.post_main([&app] { app.show_hub(); });
}

Result<nlohmann::ordered_json> frontend_painted(AppHandle& app) {
  if (!onboarding_complete(app)) app.show_hub();
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tw::run
