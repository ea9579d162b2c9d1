#include "pill/tasks.h"

#include <mutex>
#include <utility>

#include "pill/pill.h"
#include "rt/runtime.h"

namespace tw::pill {

namespace {

std::mutex hooks_mu;
testing::Hooks hooks;

testing::Hooks current_hooks() {
  std::lock_guard lk(hooks_mu);
  return hooks;
}

}  // namespace

namespace detail {

void run_task(std::string_view kind, std::function<void()> task) {
  auto h = current_hooks();
  if (h.spawn) {
    h.spawn(kind, std::move(task));
    return;
  }
  // These tasks mostly sleep, which in this runtime holds a thread: the blocking pool
  // grows for them, so they never keep a command off the task pool. Nobody joins them:
  // each ends by itself, or with the process.
  (void)rt::spawn_blocking(std::move(task));
}

void wait(std::chrono::milliseconds d) {
  auto h = current_hooks();
  if (h.sleep) h.sleep(d);
  else rt::sleep(d);
}

}  // namespace detail

namespace testing {

void reset(Hooks h) {
  STATE_SEQ.store(0);
  ERROR_SHOWING.store(false);
  POLL_RUNNING.store(false);
  std::lock_guard lk(hooks_mu);
  hooks = std::move(h);
}

}  // namespace testing

}  // namespace tw::pill
