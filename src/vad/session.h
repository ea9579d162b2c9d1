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
// Whether shared_env() has made the environment yet; never makes it.
bool shared_env_exists();

// The options every session starts from: one intra-op thread, sequential, no spinning.
Ort::SessionOptions base_options(GraphOptimizationLevel level);

// A session over a model in the runtime's own format, as silero_model() holds it: nothing
// is optimised at load (that was done at build time), and the session reads the bytes in
// place, so they must outlive it. Or ONNX Runtime's error text.
Result<std::unique_ptr<Ort::Session>> build_session(std::span<const unsigned char> model);

// A session over an ONNX file's bytes (copied) at `level`: only to measure the choice.
Result<std::unique_ptr<Ort::Session>> build_onnx_session(std::span<const unsigned char> model,
                                                         GraphOptimizationLevel level);

}  // namespace tw::vad::detail
