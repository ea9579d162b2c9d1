#pragma once
// Bodies of the model, hardware and language IPC commands. Those with arguments take the
// call's JSON argument object (camelCase keys); a missing or mistyped argument rejects the
// call before the body runs. Each returns the JSON answer or the rejection text; answers
// keep their records' key order, hence ordered_json.
//
// Threads: list_models, delete_model, recommend_model, get_hardware_tier and
// supported_languages are synchronous commands (main thread); the first, third and fourth
// wait for the hardware probes' programs. download_model is asynchronous: run it as a
// runtime task; it blocks that task for the whole download.

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config.h"
#include "platform/app_handle.h"

namespace tw::app {

using CommandResult = Result<nlohmann::ordered_json>;

// The five catalogue rows for the active model and a fresh hardware tier.
CommandResult list_models(config::ConfigState& config);

// {id: string} → null.
CommandResult delete_model(config::ConfigState& config, const nlohmann::json& args);

// {language: string} → the recommended catalogue row.
CommandResult recommend_model(config::ConfigState& config, const nlohmann::json& args);

// {id: string} → null once the model is downloaded and verified.
CommandResult download_model(AppHandle& app, const nlohmann::json& args);

// {tier, gpu, ram, os} of a fresh detection.
CommandResult get_hardware_tier();

// The 24 languages.
CommandResult supported_languages();

}  // namespace tw::app
