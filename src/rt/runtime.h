#pragma once
// The async runtime in blocking style: a fixed task pool for commands and long-running
// tasks, and a blocking pool that grows on demand for work that would hold a worker up
// (hashing, probes). No coroutines: a task is a plain function run on a pool thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/result.h"

namespace tw::rt {

// A pool of threads draining one job queue. With `max_threads` 0 it starts a new thread
// whenever every thread is busy (the blocking pool); otherwise it keeps exactly that many.
// Destruction waits for queued and running jobs.
class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

 private:
  void worker();

  std::string name_;
  std::size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The handle of a spawned job. `join` waits for its value; a job that ended by throwing
// (or was dropped unrun) gives the failure text instead.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::future<T> f) : f_(std::move(f)) {}

  Result<T> join() {
    try {
      if constexpr (std::is_void_v<T>) {
        f_.get();
        return {};
      } else {
        return f_.get();
      }
    } catch (const std::exception& e) {
      return fail(e.what());
    } catch (...) {
      return fail("task panicked");
    }
  }

  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) const {
    return f_.wait_for(d) == std::future_status::ready;
  }

 private:
  std::future<T> f_;
};

// The process's runtime: created on first use, lives until exit.
class Runtime {
 public:
  static Runtime& global();

  ThreadPool& tasks() { return tasks_; }
  ThreadPool& blocking() { return blocking_; }

 private:
  Runtime();
  ThreadPool tasks_;
  ThreadPool blocking_;
};

namespace detail {
template <class F>
auto submit(ThreadPool& pool, F&& f) -> JoinHandle<std::invoke_result_t<std::decay_t<F>>> {
  using T = std::invoke_result_t<std::decay_t<F>>;
  auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(f));
  auto fut = task->get_future();
  pool.post([task] { (*task)(); });
  return JoinHandle<T>(std::move(fut));
}
}  // namespace detail

// Runs `f` as a task on the runtime's task pool.
template <class F>
auto spawn(F&& f) {
  return detail::submit(Runtime::global().tasks(), std::forward<F>(f));
}

// Runs `f` on the blocking pool, which never makes it wait for a free thread.
template <class F>
auto spawn_blocking(F&& f) {
  return detail::submit(Runtime::global().blocking(), std::forward<F>(f));
}

template <class Rep, class Period>
void sleep(std::chrono::duration<Rep, Period> d) {
  std::this_thread::sleep_for(d);
}

}  // namespace tw::rt
