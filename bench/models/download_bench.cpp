// A download from a local server against `curl -o` of the same address in the same run,
// and the peak memory of a process that only downloads (50 MB against 500 MB).
//
// StreamDownload is the transfer alone (ending with fsync); DownloadWith adds the size and
// SHA-256 check and the rename. Curl writes without fsync; CurlSync adds `sync FILE`.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sstream>
#include <thread>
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

// Serves /m/<size>: `size` bytes of generated content, 1 MiB per write.
class Host {
 public:
  Host() {
    server_.Get(R"(/m/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::uint64_t size = std::stoull(req.matches[1]);
      res.set_content_provider(size, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 thread_local std::vector<char> buf(1 << 20);
                                 std::size_t n = std::min(length, buf.size());
                                 content().fill(offset, buf.data(), n);
                                 return sink.write(buf.data(), n);
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Host() {
    server_.stop();
    thread_.join();
  }
  std::string url(std::uint64_t size) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/m/" + std::to_string(size);
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

Host& host() {
  static Host h;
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

void run_curl(benchmark::State& state, bool sync) {
  auto size = static_cast<std::uint64_t>(state.range(0));
  std::string url = host().url(size);
  tw::bench::ScratchDir dir;
  std::string file = (dir.path() / "m.bin").string();
  std::string script = "curl -s -o '" + file + "' '" + url + "'" + (sync ? " && sync '" + file + "'" : "");
  for (auto _ : state) {
    auto out = tw::proc::run({.program = "sh", .args = {"-c", script}});
    if (!out || !out->status.success()) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Curl(benchmark::State& state) { run_curl(state, false); }
void BM_CurlSync(benchmark::State& state) { run_curl(state, true); }

// Peak memory of a process doing nothing but one download_with, and of curl for the same.
void BM_PeakRss(benchmark::State& state) {
  auto size = static_cast<std::uint64_t>(state.range(0));
  Served s(size);
  tw::bench::ScratchDir dir;
  std::string probe = std::string(TW_BINARY_DIR) + "/bench/models/models_download_probe";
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
BENCHMARK(BM_Curl)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlSync)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadWith)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeakRss)->Arg(k50MB)->Arg(k500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
