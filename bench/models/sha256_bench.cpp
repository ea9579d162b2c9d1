// models::file_sha256 against `sha256sum` and `openssl dgst -sha256` (OpenSSL's own
// speed, the library file_sha256 uses) on the same 190 MB file in the same run. All read
// from the page cache: the file is written first and read once before timing.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

void run_command(benchmark::State& state, std::string program, std::vector<std::string> args) {
  const auto& file = hashed_file();
  args.push_back(file.string());
  for (auto _ : state) {
    auto out = tw::proc::run({.program = program, .args = args});
    if (!out || !out->status.success()) state.SkipWithError((program + " failed").c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Sha256sumCommand(benchmark::State& state) { run_command(state, "sha256sum", {}); }
void BM_OpensslDgstCommand(benchmark::State& state) { run_command(state, "openssl", {"dgst", "-sha256"}); }

}  // namespace

BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpensslDgstCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
