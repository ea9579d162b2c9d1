#pragma once
// How the pill's background work runs and waits: the async runtime and real sleeps, unless
// a test installed its own (pill.h, testing::reset).

#include <chrono>
#include <functional>
#include <string_view>

namespace tw::pill::detail {

void run_task(std::string_view kind, std::function<void()> task);
void wait(std::chrono::milliseconds d);

}  // namespace tw::pill::detail
