// Downloads from the benchmark server (a process of its own), and the peak memory of a
// process that only downloads (50 MB against 500 MB), with curl's beside it. The speed
// comparison with curl is models_download_compare.
//
// StreamDownload is the transfer alone (ending with fsync); DownloadWith adds the size and
// SHA-256 check and the rename.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <map>
#include <vector>

#include "bench_files.h"
#include "models/models.h"
#include "null_app.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

const tw::bench::Generated& content() {
  static tw::bench::Generated g;
  return g;
}

tw::bench::HostProcess& host() {
  static tw::bench::HostProcess h;
  return h;
}

const std::string& digest(std::uint64_t size) {
  static std::map<std::uint64_t, std::string> cache;
  auto it = cache.find(size);
  if (it == cache.end()) it = cache.emplace(size, content().sha256(size)).first;
  return it->second;
}

struct Served {
  std::string url, sha;
  tw::models::ModelSpec entry;
  explicit Served(std::uint64_t size) : url(host().url(size)), sha(digest(size)) {
    entry = tw::models::REGISTRY[2];
    entry.download_url = url;
    entry.sha256 = sha;
    entry.size_bytes = size;
  }
};

void BM_StreamDownload(benchmark::State& state) {
  auto size = static_cast<std::uint64_t>(state.range(0));
  Served s(size);
  tw::bench::ScratchDir dir;
  tw::bench::NullApp app;
  for (auto _ : state) {
    auto r = tw::models::stream_download(app, s.entry, s.entry.id, dir.path() / "m.partial");
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_DownloadWith(benchmark::State& state) {
  auto size = static_cast<std::uint64_t>(state.range(0));
  Served s(size);
  tw::bench::ScratchDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  tw::bench::NullApp app;
  for (auto _ : state) {
    auto r = tw::models::download_with(app, s.entry, {});
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Peak memory of a process doing nothing but one download_with, and of curl for the same.
void BM_PeakRss(benchmark::State& state) {
  auto size = static_cast<std::uint64_t>(state.range(0));
  Served s(size);
  tw::bench::ScratchDir dir;
  const std::string probe = (std::filesystem::path(TW_BINARY_DIR) / "bench/models/models_download_probe").string();
  std::uint64_t before = 0, peak = 0, curl_kib = 0;
  for (auto _ : state) {
    auto out = tw::proc::run({.program = probe, .args = {s.url, std::to_string(size), s.sha, dir.path().string()}});
    if (!out || !out->status.success()) {
      state.SkipWithError("probe failed");
      break;
    }
    std::istringstream(out->out) >> before >> peak;
    auto c = tw::proc::run({.program = "/usr/bin/time",
                            .args = {"-f", "%M", "curl", "-s", "-o", (dir.path() / "c.bin").string(), s.url}});
    if (c && c->status.success()) std::istringstream(c->err) >> curl_kib;
  }
  state.counters["probe_start_MiB"] = static_cast<double>(before) / (1 << 20);
  state.counters["probe_peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["curl_peak_MiB"] = static_cast<double>(curl_kib) / 1024;
}

constexpr int64_t k50MB = 50'000'000;
constexpr int64_t k500MB = 500'000'000;

}  // namespace

BENCHMARK(BM_StreamDownload)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadWith)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeakRss)->Arg(k50MB)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
