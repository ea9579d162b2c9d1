#pragma once
// The Silero v5 voice-activity model, carried inside the program.

#include <span>

namespace tw::vad {

// The model file's bytes, embedded at build time; valid for the whole process.
std::span<const unsigned char> silero_model();

}  // namespace tw::vad
