#include "pipeline/utterance.h"

#include <mutex>

#include "cleanup/cleanup.h"
#include "common/clock.h"
#include "common/diag.h"
#include "common/format.h"
#include "common/text.h"
#include "config/config.h"
#include "inject/inject.h"
#include "models/models.h"
#include "pipeline/events.h"
#include "pipeline/hops.h"
#include "pipeline/injection_state.h"
#include "platform/app_handle.h"
#include "rules/rules.h"
#include "stt/stt.h"
#include "stt/wav.h"
#include "vad/vad.h"

namespace tw::pipeline {

namespace {

constexpr std::string_view FOCUS_CHANGED_MESSAGE =
    "Focus changed - text saved to History (tray > Open > History)";

struct SttSettings {
  std::string model;
  std::string language;
  std::string prompt;
};

SttSettings read_stt_settings(config::ConfigState& cfg) {
  std::lock_guard lk(cfg.mu);
  const auto& stt = cfg.config.stt;
  return {stt.active_model, stt.language, stt::vocab_prompt(stt.vocab_hints)};
}

config::Config copy_settings(config::ConfigState& cfg) {
  std::lock_guard lk(cfg.mu);
  return cfg.config.clone();
}

void set_injection_text(AppHandle& app, std::string text) {
  auto& state = *app.states().injection;
  std::lock_guard lk(state.mu);
  state.text = std::move(text);
}

void end_in_error(AppHandle& app) {
  emit_state(app, PillState::Error);
  emit_state(app, PillState::Idle);
}

// Refuses an English-only model for another dictation language; true when refused.
bool refuse_model(AppHandle& app, const SttSettings& s) {
  if (!models::english_only_model_conflict(s.model, s.language)) return false;
  diag(model_language_diagnostic(s.model, s.language));
  emit_error(app, "model-language", model_language_message(s.language));
  navigate_hub(app, "Models");
  end_in_error(app);
  return true;
}

std::string choose_cleaned(const std::string& transcript, const std::string& reported,
                           const config::Config& settings) {
  std::string trimmed(text::trim_unicode(transcript));
  auto intensity = settings.cleanup.intensity;
  if (intensity == config::CleanupIntensity::None) return trimmed;
  if (trimmed.empty()) return {};
  if (auto cleaned = cleanup::try_ollama(settings, transcript)) return std::move(*cleaned);
  if (settings.cleanup.rule_fallback) return rules::rule_format_lang(transcript, intensity, reported);
  return trimmed;
}

void report_timings(AppHandle& app, const std::string& model, std::uint64_t stt_ms,
                    std::uint64_t cleanup_ms, std::size_t n_samples) {
  diag(format("timings model={} stt={}ms cleanup={}ms audio_samples={}", model, stt_ms, cleanup_ms,
              n_samples));
  nlohmann::json payload = {{"audioSeconds", static_cast<double>(n_samples) / stt::kSampleRate},
                            {"cleanupMs", cleanup_ms},
                            {"model", model},
                            {"sttMs", stt_ms}};
  (void)app.emit("pipeline:timings", payload);
}

// Blocks only when both applications are known and differ.
bool focus_guard_blocks(AppHandle& app, const config::Config& settings,
                        const std::optional<std::string>& start_app) {
  if (!settings.injection.focus_guard || !start_app) return false;
  auto now = frontmost_app(app);
  return now && *now != *start_app;
}

void report_injection_error(AppHandle& app, const std::string& error) {
  diag(format("injection failed: {}", error));
  auto code = injection_error_code(error);
  emit_error(app, code, error);
  if (code == "permission") navigate_hub(app, "Privacy");
  emit_state(app, PillState::Error);
}

// Steps from the finished transcription to the final "idle".
UtteranceResult deliver(AppHandle& app, UtteranceResult result, const config::Config& settings,
                        const std::optional<std::string>& start_app) {
  if (result.cleaned.empty()) {
    emit_state(app, PillState::Idle);
    return result;
  }
  emit_state(app, PillState::Injecting);
  set_injection_text(app, result.cleaned);
  if (app.states().test_mode) {
    emit_state(app, PillState::Idle);
    return result;
  }
  if (focus_guard_blocks(app, settings, start_app)) {
    diag(focus_changed_diagnostic(start_app));
    emit_error(app, "focus-changed", FOCUS_CHANGED_MESSAGE);
    end_in_error(app);
    return result;
  }
  if (auto done = inject::inject(app, result.cleaned, start_app, settings); done)
    set_injection_text(app, {});
  else
    report_injection_error(app, done.error());
  emit_state(app, PillState::Idle);
  return result;
}

}  // namespace

Result<stt::Transcript> transcribe(AppHandle& app, std::span<const float> samples,
                                   std::string_view model_id, std::string_view language,
                                   std::string_view prompt) {
  auto path = models::resolve_model_path(model_id);
  if (!path) return fail(path.error());
  stt::maybe_dump_utterance(samples);
  return app.states().stt->transcribe(*path, samples, language, prompt);
}

UtteranceResult process_utterance(AppHandle& app, std::vector<float> samples,
                                  const std::optional<std::string>& start_app) {
  auto gated = vad::gate_step(samples);
  samples = {};  // only the voiced copy is needed from here on
  if (!gated) {
    emit_state(app, PillState::Idle);
    return {};
  }
  auto stt_settings = read_stt_settings(*app.states().config);
  if (refuse_model(app, stt_settings)) return {};

  emit_state(app, PillState::Transcribing);
  Stopwatch stt_time;
  auto heard = transcribe(app, *gated, stt_settings.model, stt_settings.language, stt_settings.prompt);
  if (!heard) {
    diag(format("transcription failed: {}", heard.error()));
    emit_error(app, "stt", heard.error());
    end_in_error(app);
    return {};
  }
  auto settings = copy_settings(*app.states().config);
  auto stt_ms = stt_time.elapsed_ms();

  Stopwatch cleanup_time;
  std::string cleaned = choose_cleaned(heard->text, heard->language, settings);
  auto cleanup_ms = cleanup_time.elapsed_ms();
  report_timings(app, stt_settings.model, stt_ms, cleanup_ms, gated->size());

  UtteranceResult result{std::move(heard->text), std::move(cleaned), std::move(heard->language), 0};
  return deliver(app, std::move(result), settings, start_app);
}

}  // namespace tw::pipeline
