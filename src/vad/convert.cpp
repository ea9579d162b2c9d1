// Build-time tool: loads the checked ONNX model, applies the runtime's portable (basic)
// graph optimisations and saves the result in the runtime's own format, which a detector
// then loads without parsing or optimising anything. Usage: tw_vad_convert <in> <out>.

#include <onnxruntime_cxx_api.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <model.onnx> <model.ort>\n", argv[0]);
    return 2;
  }
  try {
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "tw-vad-convert");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    // Higher levels may save layouts for this machine's processor only.
    options.SetGraphOptimizationLevel(ORT_ENABLE_BASIC);
    options.SetOptimizedModelFilePath(argv[2]);
    options.AddConfigEntry("session.save_model_format", "ORT");
    Ort::Session session(env, argv[1], options);
  } catch (const Ort::Exception& e) {
    std::fprintf(stderr, "tw_vad_convert: %s\n", e.what());
    std::remove(argv[2]);  // a partial file would otherwise count as built next time
    return 1;
  }
  return 0;
}
