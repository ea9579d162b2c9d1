// The cursor poll and the pointer test behind click-through, and the one case that runs
// the pill's tasks on the real runtime with its real 5 s hold and 100 ms poll.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pill_fixture.h"
#include "rt/runtime.h"

namespace tw::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using pill::PillState;

// What happens just before a poll pass.
enum class Pass { Inside, Outside, NoPointer, Hidden, VisibilityFails, WindowGone };

struct PollCase {
  const char* name;
  std::vector<Pass> passes;  // the last one must end the poll
  std::vector<std::string> ops;
  friend void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kThroughOn = "click-through true";
const std::string kThroughOff = "click-through false";

class PillPoll : public PillTest, public ::testing::WithParamInterface<PollCase> {
 protected:
  void apply(Pass p) {
    switch (p) {
      case Pass::Inside: app_.set_pointer(platform::PointerPosition{300.5, 470}); break;
      case Pass::Outside: app_.set_pointer(platform::PointerPosition{10, 10}); break;
      case Pass::NoPointer: app_.set_pointer(std::nullopt); break;
      case Pass::Hidden: pill::on_state_change(app_, PillState::Idle); break;
      case Pass::VisibilityFails: app_.pill.set_visible_fails(true); break;
      case Pass::WindowGone: app_.set_has_window(false); break;
    }
  }
};

TEST_P(PillPoll, SendsClickThroughChangesUntilHidden) {
  const auto& c = GetParam();
  pill::on_state_change(app_, PillState::Listening);  // the pill now stands at (290, 464)
  ASSERT_EQ(held("cursor-poll"), 1);
  app_.pill.clear_ops();
  int passes = 0;
  on_poll_pass_ = [&](int pass) {
    passes = pass;
    if (pass > static_cast<int>(c.passes.size())) {
      ADD_FAILURE() << "the poll did not end";
      app_.set_has_window(false);
      return;
    }
    apply(c.passes[pass - 1]);
  };
  run_held("cursor-poll");
  EXPECT_EQ(passes, static_cast<int>(c.passes.size()));
  EXPECT_THAT(app_.pill.ops(), ElementsAreArray(c.ops));
  EXPECT_FALSE(pill::POLL_RUNNING.load());
  EXPECT_THAT(waits(), Each(100));
}

using enum Pass;
INSTANTIATE_TEST_SUITE_P(Passes, PillPoll, ::testing::Values(
    PollCase{"FirstPassSendsOutside", {Outside, Outside, Hidden}, {kThroughOn, "hide", kThroughOn}},
    PollCase{"FirstPassSendsInside", {Inside, Inside, Outside, Outside, Inside, Hidden},
             {kThroughOff, kThroughOn, kThroughOff, "hide", kThroughOn}},
    PollCase{"PointerUnknownCountsAsOutside", {NoPointer, Inside, Hidden}, {kThroughOn, kThroughOff, "hide", kThroughOn}},
    PollCase{"UnreadableVisibilityEnds", {Inside, VisibilityFails}, {kThroughOff, kThroughOn}},
    PollCase{"WindowGoneEnds", {Inside, WindowGone}, {kThroughOff}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PillTest, NextShowStartsANewPollAfterTheLastEnded) {
  pill::on_state_change(app_, PillState::Listening);
  on_poll_pass_ = [&](int) { pill::on_state_change(app_, PillState::Idle); };
  run_held("cursor-poll");
  pill::on_state_change(app_, PillState::Listening);
  EXPECT_EQ(held("cursor-poll"), 1);
}

TEST_F(PillTest, CursorInsideCountsEveryEdge) {
  app_.pill.set_rect({-100, 200, 220, 56});
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {-100, 200, true},   {120, 256, true},    {10, 230, true},
      {-100.01, 230, false}, {120.01, 230, false}, {10, 199.99, false}, {10, 256.5, false},
  };
  for (const auto& c : cases) {
    app_.set_pointer(platform::PointerPosition{c.x, c.y});
    EXPECT_EQ(pill::cursor_inside(app_, app_.pill), c.inside) << c.x << "," << c.y;
  }
  app_.pill.set_rect_fails(true);
  EXPECT_FALSE(pill::cursor_inside(app_, app_.pill)) << "unreadable frame";
  app_.pill.set_rect_fails(false);
  app_.set_pointer(std::nullopt);
  EXPECT_FALSE(pill::cursor_inside(app_, app_.pill)) << "unknown pointer";
}

// Tasks on the real runtime, counted so the test outlives them.
struct RunningTasks {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;

  bool wait_none() {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(30), [&] { return count == 0; });
  }
};

TEST_F(PillTest, RealRuntimeHoldsErrorThenLeavesItClickThrough) {
  auto running = std::make_shared<RunningTasks>();
  pill::testing::reset({.spawn = [running](std::string_view, std::function<void()> task) {
    std::lock_guard lk(running->mu);
    ++running->count;
    (void)rt::spawn_blocking([running, task = std::move(task)] {
      task();
      std::lock_guard lk(running->mu);
      --running->count;
      running->cv.notify_all();
    });
  }, .sleep = {}});
  app_.set_pointer(platform::PointerPosition{0, 0});

  pill::on_state_change(app_, PillState::Error);
  pill::on_state_change(app_, PillState::Idle);
  EXPECT_TRUE(app_.pill.visible()) << "hidden before the hold";
  ASSERT_TRUE(running->wait_none());
  EXPECT_THAT(app_.pill.ops(), ElementsAreArray(std::vector<std::string>{"move 290,464", "show", kThroughOn, "hide", kThroughOn}));
  EXPECT_FALSE(pill::POLL_RUNNING.load());
}

}  // namespace
}  // namespace tw::testing
