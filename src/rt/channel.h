#pragma once
// Multi-producer channels in blocking style.
//
// `channel<T>(capacity)` gives a bounded channel: `send` waits while `capacity` items are
// queued. `unbounded<T>()` never makes a sender wait. Senders are copyable; the channel
// closes for receivers when the last Sender is gone (queued items are still delivered
// first), and closes for senders when the Receiver is gone. Items from one sender arrive
// in the order it sent them.
//
// Any thread may call any member; a Receiver is used by one thread at a time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tw::rt {

enum class RecvError { Timeout, Closed };

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mu;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> items;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;

  bool full() const { return capacity != 0 && items.size() >= capacity; }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    std::lock_guard lk(core_->mu);
    ++core_->senders;
  }
  Sender(const Sender& o) : Sender(o.core_) {}
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues `v`, waiting while a bounded channel is full. False when the receiver is gone
  // (the value is dropped).
  bool send(T v) {
    std::unique_lock lk(core_->mu);
    core_->not_full.wait(lk, [&] { return !core_->receiver_alive || !core_->full(); });
    if (!core_->receiver_alive) return false;
    core_->items.push_back(std::move(v));
    lk.unlock();
    core_->not_empty.notify_one();
    return true;
  }

  // Queues `v` only when that needs no wait. False when full or closed.
  bool try_send(T v) {
    std::unique_lock lk(core_->mu);
    if (!core_->receiver_alive || core_->full()) return false;
    core_->items.push_back(std::move(v));
    lk.unlock();
    core_->not_empty.notify_one();
    return true;
  }

  bool is_closed() const {
    std::lock_guard lk(core_->mu);
    return !core_->receiver_alive;
  }

 private:
  void release() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lk(core_->mu);
      last = --core_->senders == 0;
    }
    if (last) core_->not_empty.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    core_ = std::move(o.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next item, waiting for one; nothing once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock lk(core_->mu);
    core_->not_empty.wait(lk, [&] { return !core_->items.empty() || core_->senders == 0; });
    return take(lk);
  }

  // As recv, but gives up after `timeout`.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, RecvError* why = nullptr) {
    std::unique_lock lk(core_->mu);
    bool ready = core_->not_empty.wait_for(
        lk, timeout, [&] { return !core_->items.empty() || core_->senders == 0; });
    if (!ready) {
      if (why) *why = RecvError::Timeout;
      return std::nullopt;
    }
    // Woken with nothing queued: every sender is gone.
    if (core_->items.empty()) {
      if (why) *why = RecvError::Closed;
      return std::nullopt;
    }
    return take(lk);
  }

  // An item already queued, without waiting.
  std::optional<T> try_recv() {
    std::unique_lock lk(core_->mu);
    return take(lk);
  }

 private:
  // Kept out of line: inlined into a caller that inspects a variant item, GCC 12's
  // uninitialised-use analysis follows the move constructor of every alternative rather than
  // the one held, and warns that the item's members "may be used uninitialized" (GCC bug
  // 80635, a false positive). The call costs nothing beside the lock taken before it.
  [[gnu::noinline]] std::optional<T> take(std::unique_lock<std::mutex>& lk) {
    if (core_->items.empty()) return std::nullopt;
    std::optional<T> v(std::in_place, std::move(core_->items.front()));
    core_->items.pop_front();
    lk.unlock();
    core_->not_full.notify_one();
    return v;
  }
  void close() {
    if (!core_) return;
    {
      std::lock_guard lk(core_->mu);
      core_->receiver_alive = false;
      core_->items.clear();
    }
    core_->not_full.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A channel whose senders wait while `capacity` (at least 1) items are queued.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  core->capacity = capacity == 0 ? 1 : capacity;
  return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tw::rt
