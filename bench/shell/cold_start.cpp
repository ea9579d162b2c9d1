#include <signal.h>

#include <cstdio>

#include "measure.h"
#include "parts.h"
#include "shell/fixture.h"
#include "stt/binary.h"

namespace tw::shell::bench {

using namespace testing;

namespace {

// Spawn of the server alone to its first answer of GET /, polled as the program's is.
std::optional<double> bare_server(const SpeechServer& server, std::vector<double>& intervals) {
  auto port = stt::free_port();
  if (!port) return std::nullopt;
  auto start = Clock::now();
  auto child = proc::spawn({server.program().string(),
                            {"-m", server.model().string(), "--host", "127.0.0.1", "--port", std::to_string(*port)},
                            {{"GGML_NO_BACKTRACE", "1"}},
                            proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
  if (!child) return std::nullopt;
  Poll up = poll_until([&] { return server_answers(child->pid()); }, 30s);
  auto end = Clock::now();
  child->kill_and_wait();
  if (!up.done) return std::nullopt;
  intervals.push_back(up.interval_ms());
  return ms_between(start, end);
}

struct AppStart {
  double ready_ms = 0, spawned_ms = 0, server_ms = 0, tray_ms = 0, prewarm_ms = 0;
};

std::optional<AppStart> app_start(const SpeechServer& server, const std::optional<std::string>& program,
                                  std::vector<double>& intervals) {
  Home home;
  home.write_config(onboarded());
  Launch launch{.tied = false};
  if (program) launch.program = *program;
  App app(home, &server, launch);
  // The tray, the server's process and its first answer, each checked in every poll, so
  // the server is polled exactly as the bare one is.
  std::optional<pid_t> pid;
  std::optional<Tray> tray;
  std::optional<Clock::time_point> spawned, served, on_bus;
  Poll up = poll_until([&] {
    if (!on_bus && (tray = Tray::of(app.pid()))) on_bus = Clock::now();
    if (!pid && (pid = app.server_pid(server.program()))) spawned = Clock::now();
    if (pid && !served && server_answers(*pid)) served = Clock::now();
    return on_bus && served;
  }, 30s);
  if (!up.done) return std::nullopt;
  intervals.push_back(up.interval_ms());
  if (!poll_until([&] { return tray->property("XAyatanaLabel").value_or("?").empty(); }, 30s).done)
    return std::nullopt;
  auto prewarmed = Clock::now();
  auto ready = app.line_time(kReadyLine);
  app.stop(SIGTERM);
  if (!ready) return std::nullopt;
  auto at = [&](Clock::time_point t) { return ms_between(app.spawned_at(), t); };
  return AppStart{at(*ready), at(*spawned), at(*served), at(*on_bus), at(prewarmed)};
}

}  // namespace

bool cold_start(int rounds, const std::optional<std::string>& program) {
  auto server = SpeechServer::whisper();
  std::vector<double> bare, ready, spawned, served, tray, prewarmed, bare_poll, app_poll;
  for (int i = 0; i < rounds; ++i) {
    // The side that runs first alternates, so a drift of the machine's load hits both.
    std::optional<double> b;
    if (i % 2 == 0) b = bare_server(server, bare_poll);
    auto a = app_start(server, program, app_poll);
    if (i % 2 == 1) b = bare_server(server, bare_poll);
    if (b) bare.push_back(*b);
    if (a) {
      ready.push_back(a->ready_ms);
      spawned.push_back(a->spawned_ms);
      served.push_back(a->server_ms);
      tray.push_back(a->tray_ms);
      prewarmed.push_back(a->prewarm_ms);
    }
  }
  if (served.empty() || bare.empty())
    return nothing_to_compare("cold start", std::to_string(served.size()) + " of " + std::to_string(rounds) +
                                                " starts of the program and " + std::to_string(bare.size()) +
                                                " of the bare server measured");
  std::printf("cold start, medians of %zu/%zu rounds (ms), the order of the two sides alternating:\n", served.size(),
              bare.size());
  std::printf("  spawn -> \"tavlo-whisper: ready\"        %8.1f  (the line's arrival)\n", median(ready));
  std::printf("  spawn -> tray item on D-Bus            %8.1f\n", median(tray));
  std::printf("  spawn -> speech server process runs    %8.1f\n", median(spawned));
  std::printf("  spawn -> speech server answers         %8.1f\n", median(served));
  std::printf("  spawn -> prewarm done (tray text back) %8.1f  (read over D-Bus)\n", median(prewarmed));
  std::printf("  bare whisper-server spawn -> answers   %8.1f\n", median(bare));
  std::printf("  server ready over the bare spawn       %+8.1f  (target: at most +100)\n", median(served) - median(bare));
  std::printf("  true poll interval: program %.2f ms, bare server %.2f ms (a %lld ms sleep plus the checks)\n",
              median(app_poll), median(bare_poll), static_cast<long long>(kPollInterval.count()));
  return true;
}

}  // namespace tw::shell::bench
