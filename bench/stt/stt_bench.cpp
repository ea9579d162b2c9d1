// Speech-server costs against the real whisper-server with a generated model.
//
// TranscribeOverhead: SttEngine::transcribe of a 5 s utterance against a bare libcurl POST
// of the same, already encoded WAV with the same form fields to the same server, the two
// interleaved in one run. Counters: medians in ms and their ratio (target <= 1.05).
//
// ServerStart: SttEngine::start_server (spawn, then GET "/" every 200 ms) against a start
// of the same command whose port is tried with connect() every 1 ms, followed by one GET.
// Counters: medians in ms; "polling_adds_ms" is the difference.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "common/format.h"
#include "platform/http.h"
#include "platform/process.h"
#include "stt/stt.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A generated model in a temporary folder that is removed at exit.
struct BenchModel {
  BenchModel() {
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
    char templ[] = "/tmp/tw-stt-bench-XXXXXX";
    dir = ::mkdtemp(templ);
    path = dir / "ggml-bench.bin";
    auto r = tw::proc::run({TW_MAKE_MODEL, {path.string()}});
    if (!r || !r->status.success()) std::abort();
  }
  ~BenchModel() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, path;
};

const fs::path& model_file() {
  static BenchModel model;
  return model.path;
}

std::vector<float> utterance(std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = 0.2f * std::sin(static_cast<float>(i) * 0.05f);
  return out;
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// The reference: one easy handle per request, as SttEngine makes one client per request.
bool bare_post(std::uint16_t port, const std::string& wav) {
  CURL* curl = curl_easy_init();
  curl_mime* mime = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  curl_mime_data(part, wav.data(), wav.size());
  curl_mime_filename(part, "utterance.wav");
  curl_mime_type(part, "audio/wav");
  for (auto [name, value] : {std::pair{"temperature", "0.0"}, {"response_format", "verbose_json"}, {"language", "en"}}) {
    part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, value, CURL_ZERO_TERMINATED);
  }
  std::string url = tw::format("http://127.0.0.1:{}/inference", port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK && status == 200;
}

void BM_TranscribeOverhead(benchmark::State& state) {
  tw::stt::SttEngine engine;
  const auto& model = model_file();
  if (!engine.prewarm(model)) return state.SkipWithError("server did not start");
  std::uint16_t port = *engine.server_port();
  auto samples = utterance(5 * 16000);
  auto wav = *tw::stt::encode_wav(samples);
  std::vector<double> ours, bare;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!engine.transcribe(model, samples, "en", "")) return state.SkipWithError("transcribe failed");
    ours.push_back(ms_since(t0));
    t0 = Clock::now();
    if (!bare_post(port, wav)) return state.SkipWithError("bare POST failed");
    bare.push_back(ms_since(t0));
  }
  state.counters["engine_ms"] = median(ours);
  state.counters["bare_curl_ms"] = median(bare);
  state.counters["ratio"] = median(ours) / median(bare);
}
BENCHMARK(BM_TranscribeOverhead)->Iterations(40)->Unit(benchmark::kMillisecond);

bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Spawn to accepted connect() (1 ms polling) and to the first HTTP answer after that.
std::pair<double, double> fine_grained_start(const fs::path& exe, const fs::path& model) {
  auto port = *tw::stt::free_port();
  tw::proc::Command cmd{exe.string(), {"-m", model.string(), "--host", "127.0.0.1", "--port", std::to_string(port)}};
  cmd.out = cmd.err = tw::proc::Stdio::Null;
  auto t0 = Clock::now();
  auto child = tw::proc::spawn(cmd);
  while (!port_accepts(port)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double accept_ms = ms_since(t0);
  auto client = tw::http::Client::create();
  tw::http::Request get;
  get.url = tw::format("http://127.0.0.1:{}/", port);
  while (!client->open(get)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double answer_ms = ms_since(t0);
  child->kill_and_wait();
  return {accept_ms, answer_ms};
}

void BM_ServerStart(benchmark::State& state) {
  tw::stt::SttEngine engine;
  const auto& model = model_file();
  if (!engine.prewarm(model)) return state.SkipWithError("server did not start");  // chooses the executable
  engine.shutdown_if_free();
  fs::path exe = *engine.chosen_binary();
  std::vector<double> ours, accept, answer;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto server = engine.start_server(model);
    ours.push_back(ms_since(t0));
    if (!server) return state.SkipWithError("start failed");
    server = tw::fail("dropped");  // kills and waits before the next start
    auto [a, b] = fine_grained_start(exe, model);
    accept.push_back(a);
    answer.push_back(b);
  }
  state.counters["engine_start_ms"] = median(ours);
  state.counters["port_accepts_ms"] = median(accept);
  state.counters["first_answer_ms"] = median(answer);
  state.counters["polling_adds_ms"] = median(ours) - median(answer);
}
BENCHMARK(BM_ServerStart)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
