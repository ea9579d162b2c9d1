#pragma once
// A SpeechProbe that answers from a script of per-frame probabilities and keeps every
// frame it was given.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vad/vad.h"

namespace tw::vad::testing {

class ScriptedProbe final : public SpeechProbe {
 public:
  explicit ScriptedProbe(std::vector<float> probs, std::optional<std::size_t> fail_at = {})
      : probs_(std::move(probs)), fail_at_(fail_at) {}

  Result<float> prob(std::span<const float> frame) override {
    const std::size_t i = frames.size();
    frames.emplace_back(frame.begin(), frame.end());
    if (fail_at_ && i == *fail_at_) return fail("scripted failure at frame " + std::to_string(i));
    return i < probs_.size() ? probs_[i] : 0.0f;
  }

  std::vector<std::vector<float>> frames;

 private:
  std::vector<float> probs_;
  std::optional<std::size_t> fail_at_;
};

}  // namespace tw::vad::testing
