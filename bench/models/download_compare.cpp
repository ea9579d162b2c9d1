// stream_download against `curl -o` followed by `sync <file>`, the same work on both sides:
// the same 500 MB from the benchmark server (a process of its own), each time into a new
// file that is flushed to the device before the clock stops. The sides take turns, the
// first of each round alternating, and the figures are medians over the rounds.
//
// usage: models_download_compare [--rounds R] [--mb N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "models/models.h"
#include "null_app.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ours(const tw::models::ModelSpec& entry, const fs::path& file) {
  tw::bench::NullApp app;
  auto start = Clock::now();
  auto r = tw::models::stream_download(app, entry, entry.id, file);
  double took = seconds(start);
  if (!r) {
    std::fprintf(stderr, "stream_download: %s\n", r.error().c_str());
    std::exit(1);
  }
  return took;
}

double curl(const std::string& url, const fs::path& file) {
  std::string script = "curl -s -o \"$1\" \"$2\" && sync \"$1\"";
  auto start = Clock::now();
  auto out = tw::proc::run({.program = "sh", .args = {"-c", script, "sh", file.string(), url}});
  double took = seconds(start);
  if (!out || !out->status.success()) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::uint64_t mb = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--mb")) mb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const std::uint64_t size = mb * 1'000'000;
  tw::bench::HostProcess host;
  tw::bench::ScratchDir dir;
  tw::models::ModelSpec entry = tw::models::REGISTRY[2];
  const std::string url = host.url(size);
  entry.download_url = url;
  entry.size_bytes = size;

  std::vector<double> mine, theirs;
  for (int r = 0; r < rounds; ++r) {
    const fs::path a = dir.path() / ("ours-" + std::to_string(r)), b = dir.path() / ("curl-" + std::to_string(r));
    if (r % 2 == 0) {
      mine.push_back(ours(entry, a));
      theirs.push_back(curl(url, b));
    } else {
      theirs.push_back(curl(url, b));
      mine.push_back(ours(entry, a));
    }
    fs::remove(a);
    fs::remove(b);
  }
  double m = median(mine), c = median(theirs);
  std::printf("%llu MB, %d rounds, medians: stream_download %.0f ms (%.0f MB/s), curl -o + sync %.0f ms (%.0f MB/s)\n",
              static_cast<unsigned long long>(mb), rounds, 1e3 * m, mb / m, 1e3 * c, mb / c);
  std::printf("speed ratio stream_download / curl: %.3f (target at least 0.9)\n", c / m);
}
