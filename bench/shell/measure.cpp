#include "measure.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tw::shell::bench {

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of "<key>:" in a /proc status file.
std::uint64_t status_value(const std::string& status, const std::string& key) {
  auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  return std::stoull(status.substr(at + key.size() + 2));
}

ThreadUsage thread_usage(const fs::path& task) {
  ThreadUsage t;
  std::string status = read_all(task / "status");
  t.wakeups = status_value(status, "voluntary_ctxt_switches");
  t.preemptions = status_value(status, "nonvoluntary_ctxt_switches");
  t.name = read_all(task / "comm");
  if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
  std::string stat = read_all(task / "stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return t;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  // Fields from "state" (3rd) on: utime and stime are the 14th and 15th.
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) t.cpu_ticks += std::stoull(f);
  return t;
}

}  // namespace

bool nothing_to_compare(const char* what, const std::string& why) {
  std::fprintf(stderr, "shell_bench: %s: %s; nothing to compare\n", what, why.c_str());
  return false;
}

std::string spread(const std::vector<double>& v) {
  if (v.empty()) return "[]";
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%.1f .. %.1f]", *lo, *hi);
  return buf;
}

std::uint64_t ProcessUsage::cpu_ticks() const {
  std::uint64_t n = 0;
  for (const auto& [tid, t] : threads) n += t.cpu_ticks;
  return n;
}

std::uint64_t ProcessUsage::wakeups() const {
  std::uint64_t n = 0;
  for (const auto& [tid, t] : threads) n += t.wakeups;
  return n;
}

Poll poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  Poll p;
  auto start = Clock::now();
  for (;;) {
    ++p.polls;
    p.done = done();
    if (p.done || Clock::now() - start > limit) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  p.elapsed_ms = ms_between(start, Clock::now());
  return p;
}

Memory memory_of(pid_t pid) {
  // The first line names the range; every other line is "<Key>: <n> kB".
  std::string rollup = "\n" + read_all(fs::path("/proc") / std::to_string(pid) / "smaps_rollup");
  Memory m;
  m.rss_kib = status_value(rollup, "Rss");
  m.pss_kib = status_value(rollup, "Pss");
  m.uss_kib = status_value(rollup, "Private_Clean") + status_value(rollup, "Private_Dirty");
  return m;
}

ProcessUsage usage_of(pid_t pid) {
  ProcessUsage u;
  fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(proc / "task", ec))
    u.threads[static_cast<pid_t>(std::stol(e.path().filename().string()))] = thread_usage(e.path());
  u.memory = memory_of(pid);
  return u;
}

UsageDelta delta(const ProcessUsage& before, const ProcessUsage& after) {
  UsageDelta d;
  double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& [tid, a] : after.threads) {
    auto b = before.threads.find(tid);
    ThreadUsage start = b == before.threads.end() ? ThreadUsage{a.name, 0, 0, 0} : b->second;
    d.cpu_ms += static_cast<double>(a.cpu_ticks - start.cpu_ticks) * tick_ms;
    d.wakeups += a.wakeups - start.wakeups;
    d.preemptions += a.preemptions - start.preemptions;
    if (a.wakeups != start.wakeups) d.busiest.emplace_back(start, a);
  }
  std::sort(d.busiest.begin(), d.busiest.end(), [](const auto& x, const auto& y) {
    return x.second.wakeups - x.first.wakeups > y.second.wakeups - y.first.wakeups;
  });
  return d;
}

void Watch::start() {
  for (auto& p : procs_) p.before = usage_of(p.pid);
}

void Watch::report(double seconds, int threads) const {
  double total = 0;
  for (std::size_t i = 0; i < procs_.size(); ++i) {
    const Proc& p = procs_[i];
    auto now = usage_of(p.pid);
    auto d = delta(p.before, now);
    total += d.cpu_ms;
    std::printf("  %-22s cpu %7.0f ms (%5.1f%% of a core), %6llu wake-ups (%6.1f/s), %5llu preemptions, "
                "pss %7llu KiB, uss %7llu KiB, rss %7llu KiB\n",
                p.label.c_str(), d.cpu_ms, d.cpu_ms / (seconds * 10.0), static_cast<unsigned long long>(d.wakeups),
                static_cast<double>(d.wakeups) / seconds, static_cast<unsigned long long>(d.preemptions),
                static_cast<unsigned long long>(now.memory.pss_kib), static_cast<unsigned long long>(now.memory.uss_kib),
                static_cast<unsigned long long>(now.memory.rss_kib));
    if (i != 0) continue;
    int shown = 0;
    for (const auto& [b, a] : d.busiest) {
      if (shown++ >= threads) break;
      std::printf("    thread %-16s %6llu wake-ups, cpu %5.0f ms\n", a.name.c_str(),
                  static_cast<unsigned long long>(a.wakeups - b.wakeups),
                  static_cast<double>(a.cpu_ticks - b.cpu_ticks) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)));
    }
  }
  std::printf("  %-22s cpu %7.0f ms (%5.1f%% of a core)\n", "all of them", total, total / (seconds * 10.0));
}

}  // namespace tw::shell::bench
