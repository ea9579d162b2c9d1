#include "pipeline/events.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/app_handle.h"

namespace tw::pipeline {

namespace {

// JSON numbers are held as doubles; a float widened as it is would print its binary
// expansion (0.1f as 0.10000000149011612), so keep the float's own shortest decimal.
double shortest_double(float v) {
  if (!std::isfinite(v)) return 0.0;
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size() - 1, v);
  if (ec != std::errc()) return v;
  *end = '\0';
  return std::strtod(buf.data(), nullptr);
}

void emit_ignoring(AppHandle& app, std::string_view event, const AppHandle::Payload& payload) {
  (void)app.emit(event, payload);
}

}  // namespace

std::string_view to_word(PillState state) {
  switch (state) {
    case PillState::Idle: return "idle";
    case PillState::Listening: return "listening";
    case PillState::Transcribing: return "transcribing";
    case PillState::Injecting: return "injecting";
    case PillState::Error: return "error";
  }
  return "idle";
}

nlohmann::ordered_json to_json(const PillStatePayload& payload) {
  return {{"state", std::string(to_word(payload.state))}};
}

nlohmann::ordered_json to_json(const MicLevelPayload& payload) {
  return {{"rms", shortest_double(payload.rms)}};
}

nlohmann::ordered_json to_json(const PipelineResultPayload& payload) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rawTranscript"] = payload.raw_transcript;
  out["cleanedText"] = payload.cleaned_text;
  out["durationMs"] = payload.duration_ms;
  out["targetApp"] = payload.target_app;
  return out;
}

nlohmann::json error_payload(std::string_view code, std::string_view message) {
  return {{"code", std::string(code)}, {"message", std::string(message)}};
}

nlohmann::json navigate_payload(std::string_view tab) { return {{"tab", std::string(tab)}}; }

float chunk_rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

void emit_state(AppHandle& app, PillState state) {
  emit_ignoring(app, "pill:state", to_json(PillStatePayload{state}));
}

void emit_level(AppHandle& app, float rms) {
  emit_ignoring(app, "mic:level", to_json(MicLevelPayload{rms}));
}

void emit_result(AppHandle& app, const PipelineResultPayload& payload) {
  emit_ignoring(app, "pipeline:result", to_json(payload));
}

void emit_error(AppHandle& app, std::string_view code, std::string_view message) {
  emit_ignoring(app, "error", error_payload(code, message));
}

void navigate_hub(AppHandle& app, std::string_view tab) {
  emit_ignoring(app, "hub:navigate", navigate_payload(tab));
  // The hub is a window: only the main thread may show it.
  (void)app.post_main([&app] { app.show_hub(); });
}

}  // namespace tw::pipeline
