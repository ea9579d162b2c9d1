#include "vad/session.h"

#include <string>

namespace tw::vad::detail {

Result<Ort::Env*> shared_env() {
  static const Result<Ort::Env*> env = []() -> Result<Ort::Env*> {
    try {
      // Our own error texts reach the user through the gate's fallback line; the
      // runtime's log would only add unprefixed lines to standard error.
      return new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "tavlo-vad");
    } catch (const Ort::Exception& e) {
      return fail(e.what());
    }
  }();
  return env;
}

Ort::SessionOptions session_options(GraphOptimizationLevel level) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(level);
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.AddConfigEntry("session.inter_op.allow_spinning", "0");
  return options;
}

Result<std::unique_ptr<Ort::Session>> build_session(std::span<const unsigned char> model,
                                                    GraphOptimizationLevel level) {
  auto env = shared_env();
  if (!env) return fail(env.error());
  try {
    return std::make_unique<Ort::Session>(**env, model.data(), model.size(),
                                          session_options(level));
  } catch (const Ort::Exception& e) {
    return fail(e.what());
  }
}

}  // namespace tw::vad::detail
