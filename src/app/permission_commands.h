#pragma once
// Bodies of the four permission commands. Those with arguments take the call's JSON
// argument object; a missing or mistyped argument rejects the call before the body runs.
// Each returns the JSON answer or the rejection text.
//
// Threads: get_permissions, request_permission and request_mic_permission are
// asynchronous (run them as runtime tasks); open_permission_pane is synchronous and
// returns as soon as the settings program has been started.

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/app_handle.h"

namespace tw::app {

// {mic, accessibility, inputMonitoring} as read now.
Result<nlohmann::ordered_json> get_permissions(AppHandle& app);

// {which: string} → the status read after the request.
Result<nlohmann::ordered_json> request_permission(AppHandle& app, const nlohmann::json& args);

// The status read right after the microphone request.
Result<nlohmann::ordered_json> request_mic_permission(AppHandle& app);

// {which: string} → null.
Result<nlohmann::ordered_json> open_permission_pane(const nlohmann::json& args);

}  // namespace tw::app
