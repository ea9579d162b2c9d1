#pragma once
// The desktop's one FIFO of main-thread jobs: every job, script and window operation posted
// from another thread goes through it, so the posts of one thread run in their order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result.h"

namespace tw::platform::gtk {

inline constexpr const char* LOOP_GONE = "event loop is gone";

class MainQueue {
 public:
  // Main thread: the calling thread becomes the queue's main thread.
  MainQueue();
  ~MainQueue();

  // Any thread. Fails with LOOP_GONE (job dropped) once close() ran.
  Result<void> post(std::function<void()> job);
  bool on_main() const { return std::this_thread::get_id() == main_; }
  // Main thread: drops the pending jobs; every later post fails.
  void close();

  // Runs `fn` on the main thread (directly when already there) and waits up to `limit`.
  template <class T>
  Result<T> call(std::function<Result<T>()> fn, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  static int drain(void* self);
  int run_batch();

  std::thread::id main_;
  std::mutex m_;
  std::deque<std::function<void()>> jobs_;
  unsigned source_ = 0;  // the idle source that drains, while one is scheduled
  bool closed_ = false;
};

template <class T>
Result<T> MainQueue::call(std::function<Result<T>()> fn, std::chrono::milliseconds limit) {
  if (on_main()) return fn();
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<T>> value;
    bool gone = false;
  };
  // Marks the slot when the job is destroyed, run or not, so a dropped job never leaves the
  // caller waiting out its whole limit.
  struct Notify {
    std::shared_ptr<Slot> slot;
    ~Notify() {
      if (!slot) return;
      std::lock_guard lock(slot->m);
      slot->gone = true;
      slot->cv.notify_all();
    }
  };
  auto slot = std::make_shared<Slot>();
  auto note = std::make_shared<Notify>();
  note->slot = slot;
  auto posted = post([note, fn = std::move(fn)] {
    auto r = fn();
    std::lock_guard lock(note->slot->m);
    note->slot->value.emplace(std::move(r));
  });
  note.reset();
  if (!posted) return Failure(posted.error());
  std::unique_lock lock(slot->m);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->value || slot->gone; }))
    return Failure("the main thread did not answer in time");
  if (!slot->value) return Failure(LOOP_GONE);
  return std::move(*slot->value);
}

}  // namespace tw::platform::gtk
