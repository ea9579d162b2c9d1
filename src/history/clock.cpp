#include <chrono>

#include "history/history.h"

namespace tw::history {

Result<int64_t> system_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("system time before Unix epoch");
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

}  // namespace tw::history
