#include "pipeline/hops.h"

#include "focus/focus.h"
#include "inject/main_thread.h"
#include "platform/app_handle.h"

namespace tw::pipeline {

std::optional<std::string> frontmost_app(AppHandle& app) {
  auto id = inject::on_main_thread<std::optional<std::string>>(
      app, [&app] { return focus::frontmost_app_id(app); });
  if (!id) return std::nullopt;
  return std::move(*id);
}

}  // namespace tw::pipeline
