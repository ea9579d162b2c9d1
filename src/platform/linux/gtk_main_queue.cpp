#include "platform/linux/gtk_main_queue.h"

#include <glib.h>

namespace tw::platform::gtk {

namespace {
// Jobs run per dispatch before the loop gets a turn for its own events.
constexpr std::size_t BATCH = 64;
}  // namespace

MainQueue::MainQueue() : main_(std::this_thread::get_id()) {}

MainQueue::~MainQueue() {
  if (source_ != 0) g_source_remove(source_);
}

Result<void> MainQueue::post(std::function<void()> job) {
  std::lock_guard lock(m_);
  if (closed_) return Failure(LOOP_GONE);
  jobs_.push_back(std::move(job));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  return {};
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_);
    closed_ = true;
    dropped.swap(jobs_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  // Destroyed outside the lock: a waiting caller is told at once.
  dropped.clear();
}

int MainQueue::drain(void* self) { return static_cast<MainQueue*>(self)->run_batch(); }

int MainQueue::run_batch() {
  for (std::size_t i = 0; i < BATCH; ++i) {
    std::function<void()> job;
    {
      std::lock_guard lock(m_);
      if (jobs_.empty() || closed_) {
        source_ = 0;
        return G_SOURCE_REMOVE;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace tw::platform::gtk
