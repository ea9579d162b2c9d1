#pragma once
// Bodies of the three listening commands (asynchronous, no arguments). Each returns null or
// the rejection text.
//
// Threads: run each as a runtime task. start_listening blocks its worker up to the audio
// start's 5 s limit; stop_listening until the whole utterance has been processed.

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/app_handle.h"

namespace tw::app {

// Opens the microphone (an audio failure is reported as "error" {code "mic"} and the
// capture is still started), then sends Start.
Result<nlohmann::ordered_json> start_listening(AppHandle& app);

// Closes the microphone, sends Stop and waits for the utterance's result (discarded).
Result<nlohmann::ordered_json> stop_listening(AppHandle& app);

// Closes the microphone and drops the open capture.
Result<nlohmann::ordered_json> cancel_listening(AppHandle& app);

}  // namespace tw::app
