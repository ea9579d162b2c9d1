#include "common/clock.h"

namespace tw {

Result<std::int64_t> system_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("system time before Unix epoch");
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace tw
