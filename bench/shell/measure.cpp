#include "measure.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
  t.context_switches = status_value(status, "voluntary_ctxt_switches") + status_value(status, "nonvoluntary_ctxt_switches");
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

std::uint64_t ProcessUsage::cpu_ticks() const {
  std::uint64_t n = 0;
  for (const auto& [tid, t] : threads) n += t.cpu_ticks;
  return n;
}

std::uint64_t ProcessUsage::context_switches() const {
  std::uint64_t n = 0;
  for (const auto& [tid, t] : threads) n += t.context_switches;
  return n;
}

ProcessUsage usage_of(pid_t pid) {
  ProcessUsage u;
  fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(proc / "task", ec))
    u.threads[static_cast<pid_t>(std::stol(e.path().filename().string()))] = thread_usage(e.path());
  u.rss_kib = status_value("\n" + read_all(proc / "status"), "VmRSS");
  return u;
}

UsageDelta delta(const ProcessUsage& before, const ProcessUsage& after) {
  UsageDelta d;
  double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& [tid, a] : after.threads) {
    auto b = before.threads.find(tid);
    ThreadUsage start = b == before.threads.end() ? ThreadUsage{a.name, 0, 0} : b->second;
    d.cpu_ms += static_cast<double>(a.cpu_ticks - start.cpu_ticks) * tick_ms;
    d.context_switches += a.context_switches - start.context_switches;
    if (a.context_switches != start.context_switches) d.busiest.emplace_back(start, a);
  }
  std::sort(d.busiest.begin(), d.busiest.end(), [](const auto& x, const auto& y) {
    return x.second.context_switches - x.first.context_switches > y.second.context_switches - y.first.context_switches;
  });
  return d;
}

}  // namespace tw::shell::bench
