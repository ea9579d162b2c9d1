#include "rt/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "common/diag.h"
#include "common/format.h"

namespace tw::rt {

ThreadPool::ThreadPool(std::string name, PoolLimits limits) : name_(std::move(name)), limits_(limits) {
  limits_.max = std::max<std::size_t>({limits_.max, limits_.core, 1});
}

ThreadPool::~ThreadPool() {
  std::list<std::thread> all;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  std::unique_lock lk(mu_);
  // A thread that retires meanwhile is still in the list until joined here.
  all.splice(all.end(), threads_);
  exited_.clear();
  lk.unlock();
  for (auto& t : all) t.join();
}

void ThreadPool::post(std::function<void()> job) { enqueue({std::move(job), std::nullopt, {}}); }

void ThreadPool::post(std::function<void()> job, Clock::time_point deadline, std::function<void()> expired) {
  enqueue({std::move(job), deadline, std::move(expired)});
}

std::size_t ThreadPool::threads() const {
  std::lock_guard lk(mu_);
  return threads_.size() - exited_.size();
}

void ThreadPool::reap() {
  std::unique_lock lk(mu_);
  reap_exited(lk);
}

void ThreadPool::reap_exited(std::unique_lock<std::mutex>& lk) {
  if (exited_.empty()) return;
  std::list<std::thread> done;
  for (auto it : exited_) done.splice(done.end(), threads_, it);
  exited_.clear();
  lk.unlock();
  for (auto& t : done) t.join();  // each has left the pool's state already
  lk.lock();
}

void ThreadPool::enqueue(Job job) {
  {
    std::unique_lock lk(mu_);
    reap_exited(lk);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < limits_.max) {
      try {
        threads_.emplace_back();
        auto self = std::prev(threads_.end());
        *self = std::thread([this, self] { worker(self); });
      } catch (const std::system_error& e) {
        threads_.pop_back();
        // The job waits for a thread that is already there; with none it waits for the next post.
        diag(format("{}: could not start a thread: {}", name_, e.what()));
      }
    }
  }
  cv_.notify_one();
}

void ThreadPool::worker(std::list<std::thread>::iterator self) {
  // Thread names are limited to 15 bytes.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    bool woken = cv_.wait_for(lk, limits_.keep_alive, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woken && threads_.size() - exited_.size() > limits_.core) {
      exited_.push_back(self);  // joined by the next post or by the destructor
      return;
    }
    if (jobs_.empty()) {
      if (stopping_) return;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    if (job.deadline && Clock::now() > *job.deadline) {
      if (job.expired) job.expired();
    } else {
      job.run();
    }
    job = {};  // the job's captures go before the lock is taken again
    lk.lock();
  }
}

Runtime::Runtime()
    : tasks_("tw-rt-task", {.core = std::max(4u, std::thread::hardware_concurrency())}),
      blocking_("tw-rt-blocking", {}) {}

Runtime& Runtime::global() {
  // Never destroyed: tasks may still run while static destructors do. So a thread that
  // retired after the last post would never be joined: those are joined at exit.
  static Runtime* rt = [] {
    auto* made = new Runtime();
    std::atexit([] {
      global().tasks_.reap();
      global().blocking_.reap();
    });
    return made;
  }();
  return *rt;
}

}  // namespace tw::rt
