#include "focus/focus.h"

#include "platform/app_handle.h"
#include "platform/desktop_services.h"

namespace tw::focus {

std::optional<std::string> frontmost_app_id(AppHandle& app) {
  return app.states().desktop->frontmost_app_id();
}

}  // namespace tw::focus
