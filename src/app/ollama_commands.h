#pragma once
// Bodies of the Ollama IPC commands. Both are asynchronous: run them as runtime tasks; each
// blocks its task for the whole exchange. Each returns the JSON answer or the rejection
// text; no diagnostic is written. The settings lock is held only while the address is
// built, never during network traffic.

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config.h"
#include "platform/app_handle.h"

namespace tw::app {

using CommandResult = Result<nlohmann::ordered_json>;

// {models: [names in the server's order], reachable}. A server that does not answer with
// success within 2 s gives {models: [], reachable: false}; a successful answer whose body
// cannot be read within those 2 s, or is not JSON, rejects with that failure's text.
CommandResult get_ollama_status(config::ConfigState& config);

// Time limits of a pull; the defaults are the command's, tests shorten them.
struct PullLimits {
  std::chrono::milliseconds connect{30'000};
  // Each wait for data from the server; it restarts whenever data arrives, so a pull may
  // run for as long as data keeps coming.
  std::chrono::milliseconds idle{120'000};
};

// {model: string} → null once the server's stream has ended after a "success" line.
// Emits "ollama:pull" {model, progress} for every progress line as it arrives; events stay
// emitted when the pull then fails. Reads the address from app.states().config.
CommandResult pull_ollama_model(AppHandle& app, const nlohmann::json& args, PullLimits limits = {});

}  // namespace tw::app
