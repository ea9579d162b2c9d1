#pragma once
// Main-thread hops: the runtime side never touches the clipboard, the keyboard or the
// window system itself. It posts a job to the main (UI) thread and waits, at most the hop
// limit, for the job's one answer.
//
// Threads: on_main_thread blocks the calling runtime worker (never call it on the main
// thread: the job could not run while it waits). The job runs on the main thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "platform/app_handle.h"
#include "rt/oneshot.h"

namespace tw::inject {

inline constexpr const char* kHopTimeoutText =
    "main thread did not respond within 10s; injection aborted";
inline constexpr const char* kHopDroppedText = "main-thread task dropped without a result";
inline constexpr const char* kHopPostPrefix = "cannot reach the main thread: ";

// How long a hop waits for its reply: 10 s. Tests shorten it; the texts stay the same.
std::chrono::milliseconds hop_limit();
// Sets the limit and gives the previous one. For tests.
std::chrono::milliseconds set_hop_limit(std::chrono::milliseconds limit);

// Set once by the waiter when it gives up; read by the job before anything else.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

namespace detail {
// The reply travels as a value even for void jobs.
struct Done {};
template <class T>
using Reply = std::conditional_t<std::is_void_v<T>, Done, T>;
}  // namespace detail

namespace detail {
// The cancel flag of the job running on the main thread (jobs may nest: a job that runs
// GTK's loop while it waits lets others run inside it).
inline thread_local const std::atomic<bool>* running_cancel = nullptr;
struct RunningJob {
  explicit RunningJob(const std::atomic<bool>* flag) : saved(running_cancel) { running_cancel = flag; }
  ~RunningJob() { running_cancel = saved; }
  const std::atomic<bool>* saved;
};
}  // namespace detail

// Inside a job on the main thread: whether its waiter has given up meanwhile. The
// injection was then reported failed, so the job must send no keystroke after that.
inline bool job_abandoned() {
  return detail::running_cancel && detail::running_cancel->load(std::memory_order_acquire);
}

// The body of every posted closure. A cancelled hop's job is dropped unrun (with all it
// owns); otherwise it runs and its result is sent, and lost if the waiter has gone.
template <class T>
void run_unless_cancelled(const CancelFlag& cancel, rt::OneshotSender<detail::Reply<T>> reply,
                          std::function<T()> job) {
  if (cancel->load(std::memory_order_acquire)) return;
  detail::RunningJob running(cancel.get());
  if constexpr (std::is_void_v<T>) {
    job();
    reply.send(detail::Done{});
  } else {
    reply.send(job());
  }
}

// Runs `job` on the main thread and gives its value, or one of the three hop failures:
// the loop refused the job, no reply within the hop limit (the job, if still queued, then
// does nothing), or the job went away unanswered.
template <class T>
Result<T> on_main_thread(AppHandle& app, std::function<T()> job) {
  using R = detail::Reply<T>;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = rt::oneshot<R>();
  // post_main takes a copyable function; the move-only parts ride in a shared box.
  struct Box {
    rt::OneshotSender<R> tx;
    std::function<T()> job;
  };
  auto box = std::make_shared<Box>(Box{std::move(tx), std::move(job)});
  // The closure must hold the only reference, so dropping it unrun drops the sender.
  auto posted = app.post_main([cancel, box = std::move(box)] {
    run_unless_cancelled<T>(cancel, std::move(box->tx), std::move(box->job));
  });
  if (!posted) return fail(kHopPostPrefix + posted.error());
  rt::RecvError why{};
  auto got = rx.recv_for(hop_limit(), &why);
  if (!got) {
    if (why == rt::RecvError::Timeout) {
      cancel->store(true, std::memory_order_release);
      return fail(kHopTimeoutText);
    }
    return fail(kHopDroppedText);
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*got);
  }
}

}  // namespace tw::inject
