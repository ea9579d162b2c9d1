// Resampling 48 kHz to 16 kHz as the forwarder does it (10 ms callback buffers gathered
// into 1024-frame blocks), as a multiple of real time; reference: soxr converting the same
// audio in one call with the same quality.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/resampling.h"

namespace {

constexpr unsigned kRate = 48000;

const std::vector<float>& one_second() {
  static const std::vector<float> v = [] {
    std::vector<float> s(kRate);
    for (std::size_t i = 0; i < s.size(); ++i) {
      s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / kRate));
    }
    return s;
  }();
  return v;
}

// Each iteration converts one second of audio, so iterations per second is the multiple
// of real time.
void set_realtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Forwarder48k(benchmark::State& state) {
  auto r = tw::audio::Resampling::create(kRate);
  const auto& in = one_second();
  std::vector<float> out;
  out.reserve(8192);
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); i += 480) {
      out.clear();
      r->push(std::span<const float>(in).subspan(i, 480));
      r->process_full_blocks(out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  set_realtime(state);
}
BENCHMARK(BM_Forwarder48k)->Unit(benchmark::kMillisecond);

void BM_SoxrOneCall48k(benchmark::State& state) {
  const auto& in = one_second();
  std::vector<float> out(in.size() / 3 + 1024);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
  soxr_error_t err = nullptr;
  soxr_t s = soxr_create(kRate, 16000, 1, &err, &io, &q, nullptr);
  for (auto _ : state) {
    std::size_t used = 0, done = 0;
    soxr_process(s, in.data(), in.size(), &used, out.data(), out.size(), &done);
    benchmark::DoNotOptimize(out.data());
  }
  soxr_delete(s);
  set_realtime(state);
}
BENCHMARK(BM_SoxrOneCall48k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
