#pragma once
// The Silero v5 voice-activity model, carried inside the program.

#include <span>

namespace tw::vad {

// The model in ONNX Runtime's own format, converted at build time from the checked ONNX
// file with the portable optimisations applied, and embedded; valid for the whole process.
std::span<const unsigned char> silero_model();

}  // namespace tw::vad
