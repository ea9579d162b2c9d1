#pragma once
// The pipeline's events: the pill state, the input level and the result of an utterance
// (records, keys in declared order), and the "error" and "hub:navigate" maps (keys in
// alphabetical order). Every emit goes to all listeners; a failed emit is ignored.
//
// Threads: any. The pill window control listens to "pill:state" inside the emit call, so
// emit_state waits for that listener's work.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw {
class AppHandle;
}

namespace tw::pipeline {

enum class PillState { Idle, Listening, Transcribing, Injecting, Error };

// "idle", "listening", "transcribing", "injecting", "error".
std::string_view to_word(PillState state);

struct PillStatePayload {
  PillState state = PillState::Idle;
};

struct MicLevelPayload {
  float rms = 0.0f;
};

struct PipelineResultPayload {
  std::string raw_transcript;
  std::string cleaned_text;
  std::uint64_t duration_ms = 0;
  std::string target_app;  // always empty: the start application only serves the focus guard
};

nlohmann::ordered_json to_json(const PillStatePayload& payload);
// The level written as the shortest decimal that reads back as the same 32-bit float.
nlohmann::ordered_json to_json(const MicLevelPayload& payload);
nlohmann::ordered_json to_json(const PipelineResultPayload& payload);

// {"code", "message"} and {"tab"}.
nlohmann::json error_payload(std::string_view code, std::string_view message);
nlohmann::json navigate_payload(std::string_view tab);

// The level of one chunk: squares summed in 32-bit float in sample order, divided by the
// count as a float, square root in float; 0 for an empty chunk.
float chunk_rms(std::span<const float> samples);

void emit_state(AppHandle& app, PillState state);
void emit_level(AppHandle& app, float rms);
void emit_result(AppHandle& app, const PipelineResultPayload& payload);
void emit_error(AppHandle& app, std::string_view code, std::string_view message);
// "hub:navigate" {tab}, then the hub shown (a job posted to the main thread, not awaited).
void navigate_hub(AppHandle& app, std::string_view tab);

}  // namespace tw::pipeline
