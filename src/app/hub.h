#pragma once
// The hub window on a first run: the delayed show and the page's first-paint report.
// show_hub itself is AppHandle::show_hub.

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/app_handle.h"

namespace tw::run {

// Body of a one-shot thread: sleeps 3 s, then posts show_hub to the main thread; a job
// that cannot be posted (the loop is gone) is dropped.
void show_hub_later(AppHandle& app);

// The frontend_painted command (main thread): shows the hub while onboarding is not
// complete; answers null. It does not look at test mode.
Result<nlohmann::ordered_json> frontend_painted(AppHandle& app);

// Whether app.onboardingComplete is set in the settings (a short hold of the lock).
bool onboarding_complete(AppHandle& app);

}  // namespace tw::run
