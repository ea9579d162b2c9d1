#include "common/diag.h"
#include "vad/silero.h"
#include "vad/vad.h"

namespace tw::vad {

namespace {

std::optional<std::vector<float>> energy_fallback(std::span<const float> samples) {
  if (!has_energy(samples)) return std::nullopt;
  return std::vector<float>(samples.begin(), samples.end());
}

}  // namespace

std::optional<std::vector<float>> gate_step(std::span<const float> samples,
                                            const ProbeBuilder& build) {
  auto probe = build();
  if (!probe) {
    diag_plain("VAD unavailable, degrading to energy heuristic: cannot initialize Silero VAD: " +
               probe.error());
    return energy_fallback(samples);
  }
  auto voiced = gate_utterance(**probe, samples, GateConfig{2, 3, 0.5f});
  if (!voiced) {
    diag_plain("VAD inference failed, degrading to energy heuristic: " + voiced.error());
    return energy_fallback(samples);
  }
  return std::move(*voiced);
}

std::optional<std::vector<float>> gate_step(std::span<const float> samples) {
  return gate_step(samples, []() -> Result<std::unique_ptr<SpeechProbe>> {
    auto probe = SileroProbe::create();
    if (!probe) return fail(probe.error());
    return std::unique_ptr<SpeechProbe>(std::move(*probe));
  });
}

}  // namespace tw::vad
