#pragma once
// The async runtime in blocking style: a task pool for commands and long-running tasks, and
// a blocking pool for work that would hold a worker up (downloads, hashing, probes, server
// requests). No coroutines: a task is a plain function run on a pool thread, so a slow task
// holds its thread; both pools therefore start a new thread whenever a job finds every
// thread busy, and a thread beyond the pool's core that stays idle for its keep-alive ends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/result.h"

namespace tw::rt {

using Clock = std::chrono::steady_clock;

struct PoolLimits {
  std::size_t core = 0;  // threads kept even while idle
  std::size_t max = 512;  // no more threads than this; further jobs wait in the queue
  std::chrono::milliseconds keep_alive = std::chrono::seconds(10);  // idle time before a thread beyond `core` ends
};

// A pool of threads draining one job queue, in posting order. Destruction waits for queued
// and running jobs. Any thread may post.
class ThreadPool {
 public:
  ThreadPool(std::string name, PoolLimits limits);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);
  // A job that no thread has taken up by `deadline` never runs: `expired` runs instead
  // (on the pool's thread that finds it late), so a late job is dropped, not run late.
  void post(std::function<void()> job, Clock::time_point deadline, std::function<void()> expired);

  const PoolLimits& limits() const { return limits_; }
  std::size_t threads() const;  // threads alive now
  // Joins the threads that retired since the last post; they are joined by the next post
  // (or the destructor) otherwise.
  void reap();

 private:
  struct Job {
    std::function<void()> run;
    std::optional<Clock::time_point> deadline;
    std::function<void()> expired;
  };
  void enqueue(Job job);
  void worker(std::list<std::thread>::iterator self);
  void reap_exited(std::unique_lock<std::mutex>& lk);

  std::string name_;
  PoolLimits limits_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::list<std::thread> threads_;
  std::vector<std::list<std::thread>::iterator> exited_;  // retired, to be joined
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

namespace detail {

// Where a job's outcome waits for its JoinHandle. The outcome is a value of ours (the
// result, or a failure text made on the job's own thread), so nothing the job's thread
// still owns is read by the joining thread.
template <class T>
struct Outcome {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Result<T>> value;

  void set(Result<T> r) {
    {
      std::lock_guard lk(mu);
      if (value) return;
      value.emplace(std::move(r));
    }
    cv.notify_all();
  }
};

// Runs `f`, turning a throw into its text.
template <class T, class F>
Result<T> run_caught(F& f) {
  try {
    if constexpr (std::is_void_v<T>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const std::exception& e) {
    return Failure(e.what());
  } catch (...) {
    return Failure("task panicked");
  }
}

}  // namespace detail

// The handle of a spawned job. `join` waits for its value; a job that ended by throwing,
// or was dropped unrun (a missed deadline, a pool destroyed first), gives a failure text.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::Outcome<T>> o) : o_(std::move(o)) {}

  Result<T> join() {
    std::unique_lock lk(o_->mu);
    o_->cv.wait(lk, [&] { return o_->value.has_value(); });
    return std::move(*o_->value);
  }

  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lk(o_->mu);
    return o_->cv.wait_for(lk, d, [&] { return o_->value.has_value(); });
  }

 private:
  std::shared_ptr<detail::Outcome<T>> o_;
};

inline constexpr const char* DROPPED_TEXT = "task was dropped before it ran";
inline constexpr const char* LATE_TEXT = "task could not start before its deadline";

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

// The job that fills `outcome`; destroyed unrun, it tells so.
template <class T, class F>
struct Job {
  F f;
  std::shared_ptr<Outcome<T>> outcome;
  Job(F fn, std::shared_ptr<Outcome<T>> o) : f(std::move(fn)), outcome(std::move(o)) {}
  Job(Job&&) = default;
  ~Job() {
    if (outcome) outcome->set(Failure(DROPPED_TEXT));
  }
  void operator()() { std::exchange(outcome, nullptr)->set(run_caught<T>(f)); }
};

template <class F>
auto submit(ThreadPool& pool, F&& f, std::optional<Clock::time_point> deadline = std::nullopt)
    -> JoinHandle<std::invoke_result_t<std::decay_t<F>>> {
  using Fn = std::decay_t<F>;
  using T = std::invoke_result_t<Fn>;
  auto outcome = std::make_shared<Outcome<T>>();
  // std::function needs a copyable target; the job itself may hold move-only state.
  auto job = std::make_shared<Job<T, Fn>>(Fn(std::forward<F>(f)), outcome);
  if (deadline) {
    pool.post([job] { (*job)(); }, *deadline, [outcome] { outcome->set(Failure(LATE_TEXT)); });
  } else {
    pool.post([job] { (*job)(); });
  }
  return JoinHandle<T>(std::move(outcome));
}

}  // namespace detail

// Runs `f` as a task on the runtime's task pool.
template <class F>
auto spawn(F&& f) {
  return detail::submit(Runtime::global().tasks(), std::forward<F>(f));
}

// Runs `f` on the blocking pool.
template <class F>
auto spawn_blocking(F&& f) {
  return detail::submit(Runtime::global().blocking(), std::forward<F>(f));
}

template <class Rep, class Period>
void sleep(std::chrono::duration<Rep, Period> d) {
  std::this_thread::sleep_for(d);
}

}  // namespace tw::rt
