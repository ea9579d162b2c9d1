#include <signal.h>

#include <cstdio>

#include "measure.h"
#include "parts.h"
#include "shell/fixture.h"
#include "stt/binary.h"

namespace tw::shell::bench {

using namespace testing;

namespace {

// Spawn of the server alone to its first answer of GET /, polled every millisecond.
std::optional<double> bare_server(const SpeechServer& server) {
  auto port = stt::free_port();
  if (!port) return std::nullopt;
  auto start = Clock::now();
  auto child = proc::spawn({server.program().string(),
                            {"-m", server.model().string(), "--host", "127.0.0.1", "--port", std::to_string(*port)},
                            {{"GGML_NO_BACKTRACE", "1"}},
                            proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
  if (!child) return std::nullopt;
  bool up = eventually([&] { return server_answers(child->pid()); }, 30s);
  auto end = Clock::now();
  child->kill_and_wait();
  if (!up) return std::nullopt;
  return ms_between(start, end);
}

struct AppStart {
  double ready_ms = 0, spawned_ms = 0, server_ms = 0, prewarm_ms = 0;
};

std::optional<AppStart> app_start(const SpeechServer& server) {
  Home home;
  home.write_config(onboarded());
  App app(home, &server, {.tied = false});
  std::optional<pid_t> pid;
  if (!eventually([&] { return (pid = app.server_pid(server.program())).has_value(); }, 30s)) return std::nullopt;
  auto spawned = Clock::now();
  if (!eventually([&] { return server_answers(*pid); }, 30s)) return std::nullopt;
  auto served = Clock::now();
  auto tray = Tray::of(app.pid());
  if (!tray || !eventually([&] { return tray->property("XAyatanaLabel").value_or("?").empty(); }, 30s))
    return std::nullopt;
  auto prewarmed = Clock::now();
  auto ready = app.line_time(kReadyLine);
  app.stop(SIGTERM);
  if (!ready) return std::nullopt;
  return AppStart{ms_between(app.spawned_at(), *ready), ms_between(app.spawned_at(), spawned),
                  ms_between(app.spawned_at(), served), ms_between(app.spawned_at(), prewarmed)};
}

}  // namespace

void cold_start(int rounds) {
  auto server = SpeechServer::whisper();
  std::vector<double> bare, ready, spawned, served, prewarmed;
  for (int i = 0; i < rounds; ++i) {
    if (auto b = bare_server(server)) bare.push_back(*b);
    if (auto a = app_start(server)) {
      ready.push_back(a->ready_ms);
      spawned.push_back(a->spawned_ms);
      served.push_back(a->server_ms);
      prewarmed.push_back(a->prewarm_ms);
    }
  }
  std::printf("cold start, medians of %zu/%zu rounds (ms):\n", served.size(), bare.size());
  std::printf("  spawn -> \"tavlo-whisper: ready\"        %8.1f\n", median(ready));
  std::printf("  spawn -> speech server process runs    %8.1f\n", median(spawned));
  std::printf("  spawn -> speech server answers         %8.1f\n", median(served));
  std::printf("  spawn -> prewarm done (tray text back) %8.1f  (polled over D-Bus)\n", median(prewarmed));
  std::printf("  bare whisper-server spawn -> answers   %8.1f\n", median(bare));
  std::printf("  server ready over the bare spawn       %+8.1f  (target: at most +100)\n", median(served) - median(bare));
}

}  // namespace tw::shell::bench
