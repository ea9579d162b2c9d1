#pragma once
// The three permissions the system needs: reading them and opening their settings.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw {
class AppHandle;
}

namespace tw::permissions {

struct PermissionStatus {
  bool mic = false;
  bool accessibility = false;
  bool input_monitoring = false;
};

// {"mic", "accessibility", "inputMonitoring"} in that order.
nlohmann::ordered_json to_json(const PermissionStatus& status);

// Asks the system afresh; never fails, never prompts. Any thread.
PermissionStatus current(AppHandle& app);

// Starts the desktop's settings program at the nearest panel for the permission.
Result<void> open_pane(std::string_view which);

}  // namespace tw::permissions
