#pragma once
// ONNX Runtime pieces of the detector: the process-wide environment and the session
// options every detector is built with. Internal to the module (and its benchmark).

#include <onnxruntime_cxx_api.h>

#include <memory>
#include <span>

#include "common/result.h"

namespace tw::vad::detail {

// The environment, created on first use and kept for the life of the process (so no
// detector can outlive it at exit). Thread-safe; the error text when it cannot be made.
Result<Ort::Env*> shared_env();

// The options detectors use: one intra-op thread, sequential, no spinning, `level`.
Ort::SessionOptions session_options(GraphOptimizationLevel level);

// The optimisation level chosen by measurement (bench/vad).
inline constexpr GraphOptimizationLevel kLevel = ORT_ENABLE_BASIC;

// A session over the model bytes (which the session copies), or ONNX Runtime's error text.
Result<std::unique_ptr<Ort::Session>> build_session(std::span<const unsigned char> model,
                                                    GraphOptimizationLevel level = kLevel);

}  // namespace tw::vad::detail
