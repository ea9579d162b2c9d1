// Speech-gate costs with the embedded Silero model.
//
// PerFrame: SileroProbe::prob over 10 s of audio against a bare ONNX Runtime Run of the
// same frames (inputs made once, outputs allocated by the runtime, state copied back by
// hand), the two interleaved in one run. Counters: median microseconds per frame, their
// ratio (target <= 1.1) and the probe's speed as a multiple of real time (target >= 200).
//
// Build/probe: SileroProbe::create as the gate step calls it (the embedded model in the
// runtime's own format, optimised at build time), against Build/onnx_<level>: a session
// from the original ONNX file at each optimisation level, which is what the conversion
// saves. Counters: median ms to build (target <= 10) and for a 5 s utterance (build plus
// 156 frames).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "vad/session.h"
#include "vad/silero.h"
#include "vad/vad.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw::vad::FRAME;

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A tone with a slow envelope under light noise: the cost does not depend on content.
std::vector<float> audio(double seconds) {
  std::vector<float> s(static_cast<std::size_t>(seconds * 16000) / FRAME * FRAME);
  unsigned x = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 16000.0;
    s[i] = static_cast<float>(0.3 * std::sin(6.283 * 220 * t) * (0.5 + 0.5 * std::sin(3 * t)) +
                              0.01 * (static_cast<double>(x >> 8) / (1 << 24) - 0.5));
  }
  return s;
}

// The reference: what a caller of the runtime writes without binding its outputs.
class BareRun {
 public:
  explicit BareRun(std::unique_ptr<Ort::Session> session) : session_(std::move(session)) {
    auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const int64_t in_shape[] = {1, 576}, state_shape[] = {2, 1, 128};
    in_[0] = Ort::Value::CreateTensor<float>(mem, input_.data(), input_.size(), in_shape, 2);
    in_[1] = Ort::Value::CreateTensor<float>(mem, state_.data(), state_.size(), state_shape, 3);
    in_[2] = Ort::Value::CreateTensor<int64_t>(mem, &sr_, 1, nullptr, 0);
  }
  float run(const float* frame) {
    std::copy(input_.end() - 64, input_.end(), input_.begin());
    std::copy(frame, frame + FRAME, input_.begin() + 64);
    auto out = session_->Run(Ort::RunOptions{nullptr}, kIn, in_, 3, kOut, 2);
    std::copy_n(out[1].GetTensorData<float>(), state_.size(), state_.begin());
    return out[0].GetTensorData<float>()[0];
  }

 private:
  static constexpr const char* kIn[] = {"input", "state", "sr"};
  static constexpr const char* kOut[] = {"output", "stateN"};
  std::unique_ptr<Ort::Session> session_;
  std::vector<float> input_ = std::vector<float>(576), state_ = std::vector<float>(256);
  int64_t sr_ = 16000;
  Ort::Value in_[3] = {Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr}};
};

void PerFrame(benchmark::State& state) {
  const auto samples = audio(10.0);
  const std::size_t frames = samples.size() / FRAME;
  std::vector<double> probe_us, bare_us;
  for (auto _ : state) {
    auto probe = std::move(*tw::vad::SileroProbe::create());
    BareRun bare(std::move(*tw::vad::detail::build_session(tw::vad::silero_model())));
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < frames; ++i)
      benchmark::DoNotOptimize(probe->prob(std::span(samples).subspan(i * FRAME, FRAME)));
    probe_us.push_back(us_since(t0) / static_cast<double>(frames));
    t0 = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) benchmark::DoNotOptimize(bare.run(&samples[i * FRAME]));
    bare_us.push_back(us_since(t0) / static_cast<double>(frames));
  }
  const double p = median(probe_us), b = median(bare_us);
  state.counters["probe_us_per_frame"] = p;
  state.counters["bare_us_per_frame"] = b;
  state.counters["ratio"] = p / b;
  state.counters["x_realtime"] = 32000.0 / p;
}
BENCHMARK(PerFrame)->Iterations(15)->Unit(benchmark::kMillisecond);

// Times `build` and then 156 frames through `frame` on what it built.
template <class Build, class Frame>
void measure_build(benchmark::State& state, Build build, Frame frame) {
  const auto samples = audio(1.0);
  const float* f = samples.data();
  std::vector<double> build_ms, utterance_ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto built = build();
    build_ms.push_back(us_since(t0) / 1000.0);
    for (int i = 0; i < 156; ++i) benchmark::DoNotOptimize(frame(built, f));
    utterance_ms.push_back(us_since(t0) / 1000.0);
  }
  state.counters["build_ms"] = median(build_ms);
  state.counters["utterance_5s_ms"] = median(utterance_ms);
}

void BuildProbe(benchmark::State& state) {
  measure_build(
      state, [] { return std::move(*tw::vad::SileroProbe::create()); },
      [](auto& probe, const float* f) { return *probe->prob(std::span(f, FRAME)); });
}
BENCHMARK(BuildProbe)->Name("Build/probe")->Iterations(40)->Unit(benchmark::kMillisecond);

const std::vector<unsigned char>& onnx_file() {
  static const std::vector<unsigned char> bytes = [] {
    std::ifstream in(TW_SILERO_ONNX, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

void BuildOnnx(benchmark::State& state, GraphOptimizationLevel level) {
  measure_build(
      state,
      [level] { return BareRun(std::move(*tw::vad::detail::build_onnx_session(onnx_file(), level))); },
      [](BareRun& bare, const float* f) { return bare.run(f); });
}
BENCHMARK_CAPTURE(BuildOnnx, onnx_disable_all, ORT_DISABLE_ALL)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildOnnx, onnx_basic, ORT_ENABLE_BASIC)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildOnnx, onnx_extended, ORT_ENABLE_EXTENDED)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildOnnx, onnx_all, ORT_ENABLE_ALL)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
