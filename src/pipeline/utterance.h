#pragma once
// Utterance processing: one closed capture from the speech gate to text in the frontmost
// application, with every pill state, error event and diagnostic of the way.
//
// Threads: only the pipeline task calls these, so utterances never overlap. They block the
// task for the transcription, the cleanup exchange and the main-thread hops.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "pipeline/handle.h"
#include "stt/inference.h"

namespace tw {
class AppHandle;
}

namespace tw::pipeline {

// Never fails: failures end in events, diagnostics and an empty or full result. Emits the
// pill states from "transcribing" (or "idle"/"error") to the final "idle"; leaves
// duration_ms 0 for the task to fill in.
UtteranceResult process_utterance(AppHandle& app, std::vector<float> samples,
                                  const std::optional<std::string>& start_app);

// Resolves the model file, offers the samples to the utterance dump and runs the speech
// server's request. The trimmed transcript and the reported language, or the error text.
Result<stt::Transcript> transcribe(AppHandle& app, std::span<const float> samples,
                                   std::string_view model_id, std::string_view language,
                                   std::string_view prompt);

// The texts of the error table.
std::string model_language_message(std::string_view language);
std::string model_language_diagnostic(std::string_view model_id, std::string_view language);
std::string focus_changed_diagnostic(const std::optional<std::string>& start_app);
// "focus-changed", "permission" or "inject" for an injection error text.
std::string_view injection_error_code(std::string_view error);

// The debug form of an optional text: None, or Some("...") with quotes, backslashes and
// control characters escaped.
std::string debug_optional(const std::optional<std::string>& text);

}  // namespace tw::pipeline
