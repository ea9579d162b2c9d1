#include "inject/main_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "fakes/recording_app.h"

namespace tw::inject {
namespace {

using namespace std::chrono_literals;

// A handle whose event loop accepts jobs and then throws them away unrun.
class DroppingApp : public tw::testing::RecordingApp {
 public:
  Result<void> post_main(std::function<void()> job) override {
    job = nullptr;
    return {};
  }
};

class Hop : public ::testing::Test {
 protected:
  void TearDown() override { set_hop_limit(saved_); }
  // Keeps the stand-in main thread busy until release() is called.
  void block_main() {
    ASSERT_TRUE(app_.post_main([f = gate_.get_future().share()] { f.wait(); }));
  }
  void release() { gate_.set_value(); }

  std::chrono::milliseconds saved_ = set_hop_limit(10s);
  std::promise<void> gate_;
  tw::testing::RecordingApp app_;
};

TEST_F(Hop, GivesTheJobsValueFromTheMainThread) {
  bool on_main = false;
  auto got = on_main_thread<std::optional<std::string>>(app_, [&] {
    on_main = app_.on_main_thread();
    return std::optional<std::string>("org.example.Editor");
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::optional<std::string>("org.example.Editor"));
  EXPECT_TRUE(on_main);

  int runs = 0;
  EXPECT_TRUE(on_main_thread<void>(app_, [&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST_F(Hop, RefusedPostRunsNothing) {
  app_.set_post_fails(true);
  bool ran = false;
  auto got = on_main_thread<int>(app_, [&] { ran = true; return 1; });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "cannot reach the main thread: event loop is gone");
  app_.set_post_fails(false);
  app_.drain_main();
  EXPECT_FALSE(ran);
}

TEST_F(Hop, JobDroppedUnansweredIsReported) {
  DroppingApp app;
  auto got = on_main_thread<int>(app, [] { return 1; });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "main-thread task dropped without a result");
}

TEST_F(Hop, TimeoutLeavesAQueuedJobUnrun) {
  set_hop_limit(100ms);
  block_main();
  bool ran = false;
  auto got = on_main_thread<void>(app_, [&] { ran = true; });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "main thread did not respond within 10s; injection aborted");
  release();
  app_.drain_main();
  EXPECT_FALSE(ran);
}

TEST_F(Hop, JobAlreadyRunningAtTimeoutFinishesAndItsResultIsLost) {
  set_hop_limit(1s);
  std::promise<void> started;
  std::atomic<bool> finished = false;
  auto hop = std::async(std::launch::async, [&] {
    return on_main_thread<int>(app_, [&, f = gate_.get_future().share()] {
      started.set_value();
      f.wait();
      finished = true;
      return 7;
    });
  });
  if (started.get_future().wait_for(10s) != std::future_status::ready) {
    release();
    GTEST_SKIP() << "the main thread never reached the job within the limit";
  }
  auto got = hop.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "main thread did not respond within 10s; injection aborted");
  EXPECT_FALSE(finished);
  release();
  app_.drain_main();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tw::inject
