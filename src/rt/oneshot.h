#pragma once
// A one-shot reply channel: one value, sent at most once, received at most once. The
// receiver tells a sender that went away without sending ("sender dropped", RecvError::Closed)
// apart from a wait that ran out (RecvError::Timeout).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "rt/channel.h"

namespace tw::rt {

namespace detail {
template <class T>
struct OneshotCore {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotCore<T>> c) : core_(std::move(c)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    drop();
    core_ = std::move(o.core_);
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  ~OneshotSender() { drop(); }

  // Delivers `v` and uses the sender up. False when the receiver is gone or it was used.
  bool send(T v) {
    if (!core_) return false;
    bool delivered;
    {
      std::lock_guard lk(core_->mu);
      delivered = core_->receiver_alive;
      if (delivered) core_->value = std::move(v);
      core_->sender_alive = false;
    }
    core_->cv.notify_all();
    core_.reset();
    return delivered;
  }

  // True while the receiver may still take a value (a waiter that gave up is gone).
  bool receiver_alive() const {
    if (!core_) return false;
    std::lock_guard lk(core_->mu);
    return core_->receiver_alive;
  }

 private:
  void drop() {
    if (!core_) return;
    {
      std::lock_guard lk(core_->mu);
      core_->sender_alive = false;
    }
    core_->cv.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotCore<T>> c) : core_(std::move(c)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
    drop();
    core_ = std::move(o.core_);
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { drop(); }

  // Waits for the value; nothing when the sender went away without sending.
  std::optional<T> recv() {
    std::unique_lock lk(core_->mu);
    core_->cv.wait(lk, [&] { return core_->value.has_value() || !core_->sender_alive; });
    return take();
  }

  // Waits at most `timeout`. On failure `why` says whether time ran out or the sender
  // dropped. Giving up closes the receiver, so a late send reports failure.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, RecvError* why = nullptr) {
    std::unique_lock lk(core_->mu);
    bool ready = core_->cv.wait_for(
        lk, timeout, [&] { return core_->value.has_value() || !core_->sender_alive; });
    if (!ready) {
      core_->receiver_alive = false;
      if (why) *why = RecvError::Timeout;
      return std::nullopt;
    }
    auto v = take();
    if (!v && why) *why = RecvError::Closed;
    return v;
  }

 private:
  std::optional<T> take() {
    std::optional<T> v = std::move(core_->value);
    core_->value.reset();
    return v;
  }
  void drop() {
    if (!core_) return;
    std::lock_guard lk(core_->mu);
    core_->receiver_alive = false;
    core_->value.reset();
  }
  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto core = std::make_shared<detail::OneshotCore<T>>();
  return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

}  // namespace tw::rt
