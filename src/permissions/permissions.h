#pragma once
// The three permissions the system needs: reading them and opening their settings.
//
// On X11 there is no microphone gate and no consent prompt: the reads come from the
// desktop services (AppStates::desktop), and "opening the pane" starts the desktop's
// settings program at the nearest panel.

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

// Starts the desktop's settings program at the nearest panel for the permission ("mic",
// "accessibility", "inputMonitoring", compared exactly) and does not wait for it.
// "unknown permission pane "…"" for any other name; "cannot open settings pane: …" when
// no settings program could be started. Any thread.
Result<void> open_pane(std::string_view which);

// The request steps. The microphone and accessibility requests have nothing to ask on
// X11 and return at once; the input-monitoring request opens the keyboard panel
// ("input monitoring prompt failed: …" when no settings program could be started).
void request_mic();
void request_accessibility();
Result<void> request_input_monitoring();

}  // namespace tw::permissions
