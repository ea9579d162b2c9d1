#pragma once
// Small measuring tools of the shell benchmarks: clocks, medians, and what /proc says
// about a process's CPU time, wake-ups and memory.

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw::shell::bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct ThreadUsage {
  std::string name;
  std::uint64_t cpu_ticks = 0;        // user + system
  std::uint64_t context_switches = 0;  // voluntary + involuntary
};

struct ProcessUsage {
  std::map<pid_t, ThreadUsage> threads;
  std::uint64_t rss_kib = 0;
  std::uint64_t cpu_ticks() const;
  std::uint64_t context_switches() const;
};

ProcessUsage usage_of(pid_t pid);

// What happened between two readings, thread by thread (threads that ended are left out).
struct UsageDelta {
  double cpu_ms = 0;
  std::uint64_t context_switches = 0;
  std::vector<std::pair<ThreadUsage, ThreadUsage>> busiest;  // before, after; most switches first
};
UsageDelta delta(const ProcessUsage& before, const ProcessUsage& after);

}  // namespace tw::shell::bench
