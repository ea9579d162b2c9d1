#include "rt/runtime.h"

#include <pthread.h>

#include <algorithm>

namespace tw::rt {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    jobs_.push_back(std::move(job));
    bool may_grow = max_threads_ == 0 || threads_.size() < max_threads_;
    if (idle_ < jobs_.size() && may_grow) {
      threads_.emplace_back([this] { worker(); });
    }
  }
  cv_.notify_one();
}

void ThreadPool::worker() {
  // Thread names are limited to 15 bytes.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping with nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    job();
    lk.lock();
  }
}

Runtime::Runtime()
    : tasks_("tw-rt-task", std::max(4u, std::thread::hardware_concurrency())),
      blocking_("tw-rt-blocking", 0) {}

Runtime& Runtime::global() {
  // Never destroyed: tasks may still run while static destructors do.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace tw::rt
