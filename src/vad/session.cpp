#include "vad/session.h"

#include <atomic>
#include <functional>
#include <string>

namespace tw::vad::detail {

namespace {
std::atomic<bool> env_made{false};
}  // namespace

Result<Ort::Env*> shared_env() {
  static const Result<Ort::Env*> env = []() -> Result<Ort::Env*> {
    try {
      // Our own error texts reach the user through the gate's fallback line; the
      // runtime's log would only add unprefixed lines to standard error.
      auto* made = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "tavlo-vad");
      env_made.store(true);
      return made;
    } catch (const Ort::Exception& e) {
      return fail(e.what());
    }
  }();
  return env;
}

bool shared_env_exists() { return env_made.load(); }

Ort::SessionOptions base_options(GraphOptimizationLevel level) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(level);
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.AddConfigEntry("session.inter_op.allow_spinning", "0");
  return options;
}

namespace {

Result<std::unique_ptr<Ort::Session>> build(std::span<const unsigned char> model,
                                            const std::function<Ort::SessionOptions()>& options) {
  auto env = shared_env();
  if (!env) return fail(env.error());
  try {
    return std::make_unique<Ort::Session>(**env, model.data(), model.size(), options());
  } catch (const Ort::Exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<std::unique_ptr<Ort::Session>> build_session(std::span<const unsigned char> model) {
  return build(model, [] {
    auto options = base_options(ORT_DISABLE_ALL);
    options.AddConfigEntry("session.load_model_format", "ORT");
    options.AddConfigEntry("session.use_ort_model_bytes_directly", "1");
    options.AddConfigEntry("session.use_ort_model_bytes_for_initializers", "1");
    return options;
  });
}

Result<std::unique_ptr<Ort::Session>> build_onnx_session(std::span<const unsigned char> model,
                                                         GraphOptimizationLevel level) {
  return build(model, [level] { return base_options(level); });
}

}  // namespace tw::vad::detail
