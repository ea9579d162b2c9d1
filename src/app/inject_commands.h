#pragma once
// Body of the reinject_history command: inserts a history row's text into the focused
// application again.
//
// Threads: asynchronous; run it as a runtime task. It blocks its worker for the wait before
// the injection and for the whole injection.

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/app_handle.h"

namespace tw::app {

struct ReinjectTiming {
  // Lets the user put the focus back into the target application first.
  std::chrono::milliseconds wait{3000};
};

// {id: integer, useRaw?: boolean} → null once injected. The raw transcript when useRaw is
// true, the cleaned text otherwise. The text is kept in InjectionState until an injection
// succeeds; in test mode (AppStates::test_mode) nothing is injected.
Result<nlohmann::ordered_json> reinject_history(AppHandle& app, const nlohmann::json& args,
                                                ReinjectTiming timing = {});

}  // namespace tw::app
