#include "inject/main_thread.h"

namespace tw::inject {

namespace {
std::atomic<std::chrono::milliseconds::rep> g_hop_limit_ms{10'000};
}

std::chrono::milliseconds hop_limit() {
  return std::chrono::milliseconds(g_hop_limit_ms.load(std::memory_order_relaxed));
}

std::chrono::milliseconds set_hop_limit(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(g_hop_limit_ms.exchange(limit.count()));
}

}  // namespace tw::inject
