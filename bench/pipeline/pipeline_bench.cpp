// Engine overhead of one dictation against the real whisper-server with a generated model.
//
// StopToResult: a 5 s utterance (espeak-ng speech padded with silence) through the task,
// from sending Stop to its reply, cleanup off, typed into the fake desktop. In the same run
// and per iteration: a bare POST of the same gated samples with the same form fields to the
// same server (the server's own request time), and the speech gate alone on the utterance.
// Counters: medians in ms; "overhead_ms" is Stop-to-result minus the bare request,
// "beyond_gate_ms" that minus the gate (target <= 5). Argument 1 writes the history row as a
// dictation does; 0 turns history off, to show what the SQLite commit adds.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "common/format.h"
#include "config/config.h"
#include "fakes/fake_controls.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "fakes/temp_dir.h"
#include "history/history.h"
#include "pipeline/pipeline.h"
#include "platform/http.h"
#include "platform/process.h"
#include "stt/stt.h"
#include "vad/vad.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

bool run(const std::string& program, std::vector<std::string> args) {
  auto out = tw::proc::run({program, std::move(args)});
  return out && out->status.success();
}

// Five seconds: the spoken sentence, then silence.
std::vector<float> five_second_utterance(const fs::path& dir) {
  auto wav = (dir / "s.wav").string(), raw = (dir / "s.f32").string();
  if (!run("espeak-ng", {"-w", wav, "this is a test of the dictation engine, one two three"}) ||
      !run("sox", {wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t", "raw", raw}))
    return {};
  std::ifstream in(raw, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  std::vector<float> out(5 * 16000, 0.0f);
  std::memcpy(out.data() + 8000, data.data(), std::min(data.size() / 4, out.size() - 8000) * 4);
  return out;
}

bool bare_request(std::uint16_t port, const std::string& wav) {
  auto client = tw::http::Client::create();
  if (!client) return false;
  tw::http::Request req;
  req.method = "POST";
  req.url = tw::format("http://127.0.0.1:{}/inference", port);
  req.body = std::vector<tw::http::FormPart>{{"file", wav, "utterance.wav", "audio/wav"},
                                             {"temperature", "0.0"},
                                             {"response_format", "verbose_json"},
                                             {"language", "auto"}};
  auto res = client->send(req);
  return res && res->status == 200;
}

struct Bench {
  tw::testing::TempDir tmp{"tw-pipeline-bench"};
  tw::testing::RecordingApp app;
  tw::config::ConfigState config;
  tw::testing::FakeDesktopServices desktop;
  tw::testing::FakeCaptureControl audio;
  tw::testing::FakeMachineControl hotkeys;
  tw::pipeline::InjectionState injection;
  std::optional<tw::history::HistoryStore> history;
  tw::stt::SttEngine engine;

  bool set_up(bool with_history) {
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
    auto model = tmp / "ggml-bench.bin";
    if (!run(TW_MAKE_MODEL, {model.string()})) return false;
    ::setenv("TW_MODEL_PATH", model.c_str(), 1);
    sqlite3* conn = nullptr;
    if (sqlite3_open((tmp / "tavlo.db").c_str(), &conn) != SQLITE_OK) return false;
    auto store = tw::history::HistoryStore::init(conn);
    if (!store) return false;
    history.emplace(std::move(*store));
    config.config.cleanup.intensity = tw::config::CleanupIntensity::None;
    config.config.injection.method = tw::config::InjectionMethod::Type;
    config.config.history.enabled = with_history;
    auto& s = app.states_;
    s = {&config, &*history, &engine, nullptr, &injection, &audio, &hotkeys, &desktop};
    return engine.prewarm(model).has_value();
  }
};

void BM_StopToResult(benchmark::State& state) {
  Bench b;
  if (!b.set_up(state.range(0) != 0)) return state.SkipWithError("set-up failed (model, history or server)");
  auto samples = five_second_utterance(b.tmp.path());
  auto gated = tw::vad::gate_step(samples);
  if (!gated) return state.SkipWithError("nothing voiced in the utterance");
  auto wav = *tw::stt::encode_wav(*gated);
  auto port = *b.engine.server_port();
  auto task = tw::pipeline::start_task(b.app);
  std::vector<double> stop, server, gate, overhead;
  for (auto _ : state) {
    (void)task.handle.start_capture();
    for (std::size_t at = 0; at < samples.size(); at += 1024)
      (void)task.handle.push_frames({samples.begin() + at, samples.begin() + std::min(at + 1024, samples.size())});
    auto t0 = Clock::now();
    auto result = task.handle.stop_capture();
    stop.push_back(ms_since(t0));
    if (!result || result->raw.empty()) return state.SkipWithError("the dictation gave no text");
    t0 = Clock::now();
    if (!bare_request(port, wav)) return state.SkipWithError("bare request failed");
    server.push_back(ms_since(t0));
    overhead.push_back(stop.back() - server.back());
    t0 = Clock::now();
    benchmark::DoNotOptimize(tw::vad::gate_step(samples));
    gate.push_back(ms_since(t0));
  }
  state.counters["stop_to_result_ms"] = median(stop);
  state.counters["server_request_ms"] = median(server);
  state.counters["gate_ms"] = median(gate);
  state.counters["overhead_ms"] = median(overhead);
  state.counters["beyond_gate_ms"] = median(overhead) - median(gate);
  { auto drop = std::move(task.handle); }
  task.thread.join();
  b.app.drain_main();
}
BENCHMARK(BM_StopToResult)->ArgName("history")->Arg(1)->Arg(0)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
