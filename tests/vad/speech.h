#pragma once
// Real speech for the detector tests: espeak-ng speaks, sox turns it into 16 kHz mono
// 32-bit float samples.

#include <cstddef>
#include <string>
#include <vector>

namespace tw::vad::testing {

struct Speech {
  std::vector<float> samples;   // the spoken sentence with `pad_seconds` of silence each side
  std::size_t voice_begin = 0;  // first and one past the last sample louder than the
  std::size_t voice_end = 0;    // speaker's noise floor, within `samples`
};

// Fails the calling test (and returns empty samples) when a tool is missing or fails.
Speech speak(const std::string& sentence, double pad_seconds = 1.0);

// Deterministic white noise of the given peak amplitude.
std::vector<float> noise(std::size_t n, float amplitude, unsigned seed = 1);

}  // namespace tw::vad::testing
