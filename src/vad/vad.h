#pragma once
// The speech gate: scores a 16 kHz mono recording in 512-sample frames and keeps the
// voiced stretch with a little padding, or drops it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace tw::vad {

inline constexpr std::size_t FRAME = 512;
// The energy fallback keeps a recording with at least one sample strictly louder.
inline constexpr float ENERGY_THRESHOLD = 0.01f;

class SpeechProbe {
 public:
  virtual ~SpeechProbe() = default;
  // The speech probability of exactly FRAME samples, or the detector's error text.
  virtual Result<float> prob(std::span<const float> frame) = 0;
};

struct GateConfig {
  std::size_t min_speech_frames = 2;
  std::size_t pad_frames = 3;
  float threshold = 0.5f;
};

// The voiced samples (an owned copy), nothing when too few frames hold speech, or the
// probe's error text (later frames are not scored).
Result<std::optional<std::vector<float>>> gate_utterance(SpeechProbe& probe,
                                                         std::span<const float> samples,
                                                         const GateConfig& config);

// The gate step of utterance processing: a fresh Silero detector for this one call, the
// gate with {2, 3, 0.5}, and the energy fallback with its unprefixed diagnostic when the
// detector cannot be built or fails. The samples to transcribe, or nothing.
// Runs on the calling thread (the pipeline task); builds and drops its own detector.
std::optional<std::vector<float>> gate_step(std::span<const float> samples);

// Builds the detector for one gate step, or gives the reason it cannot.
using ProbeBuilder = std::function<Result<std::unique_ptr<SpeechProbe>>()>;

// The gate step with another detector (tests give one that cannot be built or fails).
std::optional<std::vector<float>> gate_step(std::span<const float> samples,
                                            const ProbeBuilder& build);

// Whether any sample's magnitude is strictly above ENERGY_THRESHOLD (NaN never is).
bool has_energy(std::span<const float> samples);

}  // namespace tw::vad
