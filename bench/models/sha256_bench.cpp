// models::file_sha256 against `sha256sum` on the same 190 MB file in the same run. Both
// read from the page cache: the file is written first and read once before timing.

#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "models/models.h"
#include "platform/process.h"

namespace {

constexpr std::uint64_t kSize = 190098681;  // the size of the small English model

const std::filesystem::path& hashed_file() {
  static tw::bench::ScratchDir dir;
  static std::filesystem::path file = [] {
    auto p = dir.path() / "model.bin";
    tw::bench::Generated().write_file(p, kSize);
    (void)tw::models::file_sha256(p);  // into the page cache
    return p;
  }();
  return file;
}

void BM_FileSha256(benchmark::State& state) {
  const auto& file = hashed_file();
  for (auto _ : state) {
    auto digest = tw::models::file_sha256(file);
    if (!digest) state.SkipWithError(digest.error().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Sha256sumCommand(benchmark::State& state) {
  const auto& file = hashed_file();
  for (auto _ : state) {
    auto out = tw::proc::run({.program = "sha256sum", .args = {file.string()}});
    if (!out || !out->status.success()) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
