#pragma once
// The frontmost application's identifier.

#include <optional>
#include <string>

namespace tw {
class AppHandle;
}

namespace tw::focus {

// Main thread only (run it through inject::on_main_thread). None when there is no frontmost
// application or it has no identifier.
std::optional<std::string> frontmost_app_id(AppHandle& app);

}  // namespace tw::focus
