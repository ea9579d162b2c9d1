#pragma once
// The stand-in main thread with the fake desktop behind it, checked after every test: no
// desktop call off the main thread, no handle left open.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "config/config.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "inject/main_thread.h"

namespace tw::inject::testing {

using Op = tw::testing::FakeDesktopServices::Op;

class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.states_.desktop = &desktop_;
    desktop_.set_main_thread_check([this] { return app_.on_main_thread(); });
  }
  void TearDown() override {
    app_.drain_main();
    EXPECT_EQ(desktop_.off_main_calls(), 0);
    EXPECT_EQ(desktop_.open_handles(), 0);
    set_hop_limit(saved_limit_);
  }

  // Keeps the stand-in main thread busy until release_main().
  void block_main() {
    ASSERT_TRUE(app_.post_main([f = gate_.get_future().share()] { f.wait(); }));
  }
  void release_main() { gate_.set_value(); }

  std::chrono::milliseconds saved_limit_ = set_hop_limit(std::chrono::seconds(10));
  std::promise<void> gate_;
  tw::testing::FakeDesktopServices desktop_;
  tw::testing::RecordingApp app_;
  config::Config settings_;
};

}  // namespace tw::inject::testing
