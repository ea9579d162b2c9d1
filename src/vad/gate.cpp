#include <algorithm>
#include <array>
#include <cmath>

#include "vad/vad.h"

namespace tw::vad {

namespace {

struct SpeechSpan {
  std::size_t count = 0, first = 0, last = 0;
};

void note(SpeechSpan& span, std::size_t frame) {
  if (span.count++ == 0) span.first = frame;
  span.last = frame;
}

}  // namespace

Result<std::optional<std::vector<float>>> gate_utterance(SpeechProbe& probe,
                                                         std::span<const float> samples,
                                                         const GateConfig& config) {
  using Voiced = std::optional<std::vector<float>>;
  if (samples.empty()) return Voiced{};
  const std::size_t frames = (samples.size() + FRAME - 1) / FRAME;
  std::array<float, FRAME> tail{};
  SpeechSpan span;
  for (std::size_t i = 0; i < frames; ++i) {
    auto frame = samples.subspan(i * FRAME, std::min(FRAME, samples.size() - i * FRAME));
    if (frame.size() < FRAME) {
      std::copy(frame.begin(), frame.end(), tail.begin());
      frame = tail;
    }
    auto p = probe.prob(frame);
    if (!p) return fail(p.error());
    if (*p >= config.threshold) note(span, i);  // false for NaN
  }
  if (span.count == 0 || span.count < config.min_speech_frames) return Voiced{};
  const std::size_t start = span.first < config.pad_frames ? 0 : span.first - config.pad_frames;
  const std::size_t end_frame = std::min(frames, span.last + 1 + config.pad_frames);
  const std::size_t end = std::min(end_frame * FRAME, samples.size());
  return Voiced{std::vector<float>(samples.begin() + start * FRAME, samples.begin() + end)};
}

bool has_energy(std::span<const float> samples) {
  // NaN compares false, so it never counts as energy.
  return std::any_of(samples.begin(), samples.end(),
                     [](float s) { return std::fabs(s) > ENERGY_THRESHOLD; });
}

}  // namespace tw::vad
