#pragma once
// Drives the test page inside the running application from a thread of the test program:
// scripts run in a window's page through the desktop layer, phases of the page's table
// started and their outcomes collected.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/desktop.h"

namespace tw::harness {

class PageDriver {
 public:
  explicit PageDriver(platform::Desktop& desktop) : desktop_(desktop) {}

  // The script's value in the window's page (any thread but the main one).
  Result<nlohmann::json> eval(std::string_view label, std::string script);
  // Evaluates `script` every 50 ms until it gives true; whether it did within `limit`.
  bool wait_true(std::string_view label, const std::string& script,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Starts a phase of the page's table in the "harness" window and waits for its outcomes.
  Result<nlohmann::json> phase(std::string_view name);
  // Runs `job` on the main thread and waits for it.
  Result<void> on_main(std::function<Result<void>()> job);
  platform::Desktop& desktop() { return desktop_; }

 private:
  platform::Desktop& desktop_;
};

}  // namespace tw::harness
