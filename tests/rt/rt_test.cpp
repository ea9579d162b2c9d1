#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rt/channel.h"
#include "rt/oneshot.h"
#include "rt/runtime.h"

namespace tw::rt {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BoundedSenderWaitsWhileFullAndResumes) {
  auto [tx, rx] = channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  EXPECT_FALSE(tx.try_send(99)) << "full";

  std::atomic<bool> sent{false};
  std::thread late([&, tx = tx] () mutable {
    EXPECT_TRUE(tx.send(3));
    sent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent) << "a sender must wait while the channel is full";
  EXPECT_EQ(rx.recv(), 1);
  late.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, ZeroCapacityStillHoldsOne) {
  auto [tx, rx] = channel<int>(0);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_FALSE(tx.try_send(2));
  EXPECT_EQ(rx.recv(), 1);
}

TEST(Channel, OrderPerSenderAndCloseAfterTheLastSender) {
  constexpr int kSenders = 4, kEach = 2000;
  auto [tx, rx] = channel<std::pair<int, int>>(8);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([s, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({s, i}));
    });
  }
  { auto gone = std::move(tx); }  // only the threads' copies keep the channel open
  std::map<int, int> next;
  int total = 0;
  while (auto item = rx.recv()) {
    auto [s, i] = *item;
    EXPECT_EQ(i, next[s]) << "sender " << s << " out of order";
    next[s] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, kSenders * kEach);
  for (auto& t : threads) t.join();
}

TEST(Channel, QueuedItemsAreDeliveredBeforeClose) {
  auto [tx, rx] = unbounded<std::string>();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(std::to_string(i)));  // never waits
  { auto gone = std::move(tx); }
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rx.recv(), std::to_string(i));
  RecvError why = RecvError::Timeout;
  EXPECT_EQ(rx.recv_for(1s, &why), std::nullopt);
  EXPECT_EQ(why, RecvError::Closed);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, RecvForTimesOutWhileSendersLive) {
  auto [tx, rx] = channel<int>(1);
  RecvError why = RecvError::Closed;
  EXPECT_EQ(rx.recv_for(20ms, &why), std::nullopt);
  EXPECT_EQ(why, RecvError::Timeout);
  tx.send(5);
  EXPECT_EQ(rx.recv_for(1s, &why), 5);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<int> blocked_result{-1};
  std::thread waiter([&, tx = tx]() mutable { blocked_result = tx.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  { auto gone = std::move(rx); }
  waiter.join();
  EXPECT_EQ(blocked_result, 0) << "a sender waiting on a full channel is released";
  EXPECT_FALSE(tx.send(3));
  EXPECT_FALSE(tx.try_send(4));
  EXPECT_TRUE(tx.is_closed());
}

TEST(Oneshot, DeliversOneValue) {
  auto [tx, rx] = oneshot<std::string>();
  std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("reply")); });
  EXPECT_EQ(rx.recv(), "reply");
  t.join();
}

TEST(Oneshot, TimeoutAndDroppedSenderAreTold) {
  {
    auto [tx, rx] = oneshot<int>();
    RecvError why = RecvError::Closed;
    EXPECT_EQ(rx.recv_for(20ms, &why), std::nullopt);
    EXPECT_EQ(why, RecvError::Timeout);
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1)) << "a late send reports failure";
  }
  {
    auto [tx, rx] = oneshot<int>();
    std::thread t([tx = std::move(tx)] { std::this_thread::sleep_for(10ms); });
    RecvError why = RecvError::Timeout;
    EXPECT_EQ(rx.recv_for(10s, &why), std::nullopt);
    EXPECT_EQ(why, RecvError::Closed);
    t.join();
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(Oneshot, SendUsesTheSenderUp) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_FALSE(tx.send(2));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Runtime, SpawnedJobsGiveTheirValues) {
  std::vector<JoinHandle<int>> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(spawn([i] { return i * i; }));
  for (int i = 0; i < 100; ++i) {
    auto v = handles[i].join();
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, i * i);
  }
  auto blocking = spawn_blocking([] { return std::string("hashed"); });
  EXPECT_EQ(blocking.join(), "hashed");
  std::atomic<bool> ran{false};
  auto unit = spawn([&] { ran = true; });
  EXPECT_TRUE(unit.join());
  EXPECT_TRUE(ran);
}

TEST(Runtime, ThrowingJobsGiveTheirErrorText) {
  auto h = spawn([]() -> int { throw std::runtime_error("probe exploded"); });
  auto r = h.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "probe exploded");
  auto odd = spawn_blocking([] { throw 42; });
  auto r2 = odd.join();
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "task panicked");
}

TEST(Runtime, MoveOnlyJobsAndResults) {
  auto p = std::make_unique<int>(7);
  auto h = spawn([p = std::move(p)] { return std::make_unique<int>(*p + 1); });
  auto r = h.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(**r, 8);
}

TEST(Runtime, BlockingPoolNeverMakesAJobWaitForAThread) {
  // Each job waits until all have started: this finishes only if they all run at once.
  constexpr int kJobs = 64;
  std::latch all_started(kJobs);
  std::vector<JoinHandle<bool>> handles;
  for (int i = 0; i < kJobs; ++i) {
    handles.push_back(spawn_blocking([&] {
      all_started.count_down();
      all_started.wait();
      return true;
    }));
  }
  for (auto& h : handles) {
    ASSERT_TRUE(h.wait_for(60s)) << "blocking pool starved";
    EXPECT_EQ(h.join(), true);
  }
}

TEST(Runtime, TasksRunConcurrentlyWithEachOther) {
  // Twice the task pool's core of tasks that wait on each other: slow tasks must never keep
  // a later one waiting for a thread.
  const int jobs = 2 * static_cast<int>(Runtime::global().tasks().limits().core);
  std::latch all_started(jobs);
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < jobs; ++i)
    handles.push_back(spawn([&] {
      all_started.count_down();
      all_started.wait();
    }));
  ASSERT_TRUE(handles.back().wait_for(20s)) << "the task pool made a task wait for a thread";
  for (auto& h : handles) EXPECT_TRUE(h.join());
}

TEST(ThreadPool, GrowsOnDemandAndRetiresIdleThreadsBeyondItsCore) {
  ThreadPool pool("tw-test-pool", {.core = 1, .max = 16, .keep_alive = 50ms});
  std::latch all_started(8);
  std::atomic<int> done{0};
  for (int i = 0; i < 8; ++i) pool.post([&] {
    all_started.count_down();
    all_started.wait();
    ++done;
  });
  all_started.wait();
  EXPECT_GE(pool.threads(), 8u);
  auto until = Clock::now() + 20s;
  while (pool.threads() > 1 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(pool.threads(), 1u) << "idle threads beyond the core stay";
  // A retired pool still takes work.
  EXPECT_EQ(detail::submit(pool, [] { return 5; }).join(), 5);
}

TEST(ThreadPool, AJobThatMissesItsDeadlineIsDroppedNotRunLater) {
  ThreadPool pool("tw-test-pool", {.core = 0, .max = 1});
  std::promise<void> release;
  pool.post([gate = release.get_future().share()] { gate.wait(); });
  std::atomic<bool> ran{false};
  auto late = detail::submit(pool, [&] { ran = true; }, Clock::now() + 20ms);
  auto on_time = detail::submit(pool, [] { return 1; }, Clock::now() + 60s);
  std::this_thread::sleep_for(100ms);
  release.set_value();
  auto r = late.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), LATE_TEXT);
  EXPECT_EQ(on_time.join(), 1);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
}

TEST(ThreadPool, DestructionFinishesQueuedJobs) {
  std::atomic<int> done{0};
  {
    ThreadPool pool("tw-test-pool", {.core = 2, .max = 2});
    for (int i = 0; i < 50; ++i) pool.post([&] {
      std::this_thread::sleep_for(1ms);
      ++done;
    });
  }
  EXPECT_EQ(done, 50);
}

}  // namespace
}  // namespace tw::rt
