#pragma once
// The system's clocks behind one seam: wall time for timestamps (the history's), and a
// monotonic clock for durations (the pipeline's timings). Deadlines and waits elsewhere
// (the runtime, the HTTP client, process and X11 waits) still read steady_clock themselves.

#include <chrono>
#include <cstdint>

#include "common/result.h"

namespace tw {

// Whole seconds since 1970-01-01 00:00 UTC, fractions dropped. Before 1970 it fails with
// "system time before Unix epoch".
Result<std::int64_t> system_seconds();

// The monotonic clock: only differences of its readings mean anything.
using SteadyTime = std::chrono::steady_clock::time_point;
SteadyTime steady_now();

// One duration, from its construction on, in whole milliseconds.
class Stopwatch {
 public:
  Stopwatch() : start_(steady_now()) {}
  std::uint64_t elapsed_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_now() - start_).count());
  }

 private:
  SteadyTime start_;
};

}  // namespace tw
