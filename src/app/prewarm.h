#pragma once
// The start-up tasks that get the speech server and the speech gate's runtime ready before
// the first dictation.

#include "config/config.h"
#include "platform/app_handle.h"
#include "stt/engine.h"

namespace tw::run {

// Shows "preparing speech engine" in the tray, resolves the active model and prewarms the
// engine with it, then restores the tray text. Failures are printed, never returned.
// Runs on the async runtime (spawned once by the setup step); blocks for a whole start.
void prewarm_stt(AppHandle& app, config::ConfigState& config, stt::SttEngine& engine);

// Does the speech gate's one-time runtime work, so the first utterance's detector costs
// what later ones do. A failure is printed; the first gate step then reports it again and
// degrades as usual. Runs on the pipeline task's thread before its first command (see
// pipeline::start_task), never on the main thread (it blocks for a first detector build).
void prewarm_detector();

}  // namespace tw::run
