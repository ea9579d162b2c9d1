#include <signal.h>

#include <cstdio>
#include <thread>

#include "measure.h"
#include "parts.h"
#include "shell/fixture.h"

namespace tw::shell::bench {

using namespace testing;

void idle(int seconds) {
  Home home;
  home.write_config(onboarded());
  auto server = SpeechServer::whisper();
  App app(home, &server, {.tied = false});
  auto tray = app.wait_for_line(kReadyLine) ? Tray::of(app.pid()) : std::nullopt;
  auto server_pid = tray ? settled_server(app, server, *tray) : std::nullopt;
  if (!server_pid) {
    std::printf("idle: the program did not settle\n");
    return;
  }
  // Let the start-up's last work (page loads, the first paint) finish first.
  std::this_thread::sleep_for(5s);
  // The page processes of the webviews are the program's children too.
  std::vector<pid_t> helpers;
  for (pid_t pid : children_running(app.pid(), ""))
    if (pid != *server_pid) helpers.push_back(pid);
  std::vector<ProcessUsage> helpers_before;
  for (pid_t pid : helpers) helpers_before.push_back(usage_of(pid));
  auto before = usage_of(app.pid());
  auto server_before = usage_of(*server_pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto after = usage_of(app.pid());
  auto server_after = usage_of(*server_pid);
  auto d = delta(before, after);
  auto s = delta(server_before, server_after);
  std::printf("idle over %d s with the pill hidden:\n", seconds);
  std::printf("  program: cpu %.0f ms, %llu context switches (%.2f/s), %zu threads, rss %llu KiB\n", d.cpu_ms,
              static_cast<unsigned long long>(d.context_switches), static_cast<double>(d.context_switches) / seconds,
              after.threads.size(), static_cast<unsigned long long>(after.rss_kib));
  for (const auto& [b, a] : d.busiest)
    std::printf("    thread %-16s %6llu switches\n", a.name.c_str(),
                static_cast<unsigned long long>(a.context_switches - b.context_switches));
  for (std::size_t i = 0; i < helpers.size(); ++i) {
    auto now = usage_of(helpers[i]);
    auto h = delta(helpers_before[i], now);
    std::string name = now.threads.count(helpers[i]) ? now.threads.at(helpers[i]).name : "?";
    std::printf("  child %-16s cpu %.0f ms, %llu context switches, rss %llu KiB\n", name.c_str(), h.cpu_ms,
                static_cast<unsigned long long>(h.context_switches), static_cast<unsigned long long>(now.rss_kib));
  }
  std::printf("  speech server: cpu %.0f ms, %llu context switches, rss %llu KiB\n", s.cpu_ms,
              static_cast<unsigned long long>(s.context_switches), static_cast<unsigned long long>(server_after.rss_kib));
  app.stop(SIGTERM);
}

}  // namespace tw::shell::bench
