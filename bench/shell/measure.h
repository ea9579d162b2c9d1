#pragma once
// Small measuring tools of the shell benchmarks: clocks, medians, a poll at a stated
// interval, and what /proc says about a process's CPU time, wake-ups and memory.

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tw::shell::bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Says on standard error that the measurement `what` had nothing to compare, and why;
// false, for the measurement to return.
bool nothing_to_compare(const char* what, const std::string& why);

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "[lowest .. highest]" of `v`, for the spread beside a median.
std::string spread(const std::vector<double>& v);

// Both sides of a comparison poll through this, so they wait alike.
inline constexpr auto kPollInterval = std::chrono::milliseconds(1);

struct Poll {
  bool done = false;
  int polls = 0;
  double elapsed_ms = 0;
  // The true mean interval: the sleep plus the check's own time.
  double interval_ms() const { return polls > 0 ? elapsed_ms / polls : 0; }
};
// Checks `done` every kPollInterval (plus the check's time) until it holds or `limit` passes.
Poll poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

struct ThreadUsage {
  std::string name;
  std::uint64_t cpu_ticks = 0;  // user + system
  // A voluntary switch is the thread blocking and later waking: the wake-ups that cost
  // power. Involuntary ones are preemptions by the scheduler, counted apart.
  std::uint64_t wakeups = 0;
  std::uint64_t preemptions = 0;
};

// Memory from /proc/<pid>/smaps_rollup: PSS shares each shared page among its users, USS
// is what only this process holds (what would be freed if it ended).
struct Memory {
  std::uint64_t rss_kib = 0, pss_kib = 0, uss_kib = 0;
};

struct ProcessUsage {
  std::map<pid_t, ThreadUsage> threads;
  Memory memory;
  std::uint64_t cpu_ticks() const;
  std::uint64_t wakeups() const;
};

ProcessUsage usage_of(pid_t pid);
Memory memory_of(pid_t pid);

// What happened between two readings, thread by thread (threads that ended are left out).
struct UsageDelta {
  double cpu_ms = 0;
  std::uint64_t wakeups = 0, preemptions = 0;
  std::vector<std::pair<ThreadUsage, ThreadUsage>> busiest;  // before, after; most wake-ups first
};
UsageDelta delta(const ProcessUsage& before, const ProcessUsage& after);

// A group of processes watched over one stretch of time: readings at start(), the
// differences printed by report() with each process's memory at the end.
class Watch {
 public:
  void add(std::string label, pid_t pid) { procs_.push_back({std::move(label), pid, {}}); }
  void start();
  // One line per process over `seconds`; `threads` more lines for the busiest threads of the first.
  void report(double seconds, int threads = 0) const;

 private:
  struct Proc {
    std::string label;
    pid_t pid;
    ProcessUsage before;
  };
  std::vector<Proc> procs_;
};

}  // namespace tw::shell::bench
