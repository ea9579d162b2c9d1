#pragma once
// The start-up task that starts the speech server before the first dictation.

#include "config/config.h"
#include "platform/app_handle.h"
#include "stt/engine.h"

namespace tw::run {

// Shows "preparing speech engine" in the tray, resolves the active model and prewarms the
// engine with it, then restores the tray text. Failures are printed, never returned.
// Runs on the async runtime (spawned once by the setup step); blocks for a whole start.
void prewarm_stt(AppHandle& app, config::ConfigState& config, stt::SttEngine& engine);

}  // namespace tw::run
