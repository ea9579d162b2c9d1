// The show, place and hide decisions of the pill, driven through its "pill:state" listener
// or directly, against a recording window. Background tasks are held and run by the test,
// so the 5 s hold costs no real time here (poll_test.cpp has the one real-time case).

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pill_fixture.h"

namespace tw::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using pill::PillState;
using Ops = std::vector<std::string>;

struct PlaceCase {
  const char* name;
  platform::Rect monitor;
  double scale;
  int width, height;  // the window's outer size
  int x, y;
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
};

class PillPlace : public PillTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PillPlace, ShownBottomCentreOfThePrimaryMonitor) {
  const auto& c = GetParam();
  app_.set_monitor(platform::Monitor{c.monitor, c.scale});
  app_.pill.set_rect({5, 5, c.width, c.height});
  pill::on_state_change(app_, PillState::Listening);
  EXPECT_THAT(app_.pill.ops(), ElementsAre("move " + std::to_string(c.x) + "," + std::to_string(c.y), "show"));
}

INSTANTIATE_TEST_SUITE_P(Geometry, PillPlace, ::testing::Values(
    PlaceCase{"Scale1", {0, 0, 800, 600}, 1.0, 220, 56, 290, 464},
    PlaceCase{"Scale1_5", {0, 0, 800, 600}, 1.5, 220, 56, 290, 424},
    PlaceCase{"OddWidthDifference", {0, 0, 801, 600}, 1.0, 220, 56, 290, 464},
    // 80 x 1.33 = 106.4: the offset 437.6 truncates to 437.
    PlaceCase{"FractionalOffset", {0, 0, 800, 600}, 1.33, 220, 56, 290, 437},
    PlaceCase{"MonitorOffOrigin", {1920, 200, 1280, 1024}, 2.0, 440, 112, 2340, 952},
    PlaceCase{"LeftOfOrigin", {-1024, -768, 1024, 768}, 1.0, 220, 56, -622, -136},
    // Narrower and lower than the pill: both halves truncate toward zero, not downward.
    PlaceCase{"SmallerThanWindow", {0, 0, 201, 100}, 1.33, 220, 56, -9, -62}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PillTest, ShownUnmovedWhenMonitorOrSizeIsUnknown) {
  app_.set_monitor(std::nullopt);
  pill::on_state_change(app_, PillState::Listening);
  app_.set_monitor(platform::Monitor{{0, 0, 800, 600}, 1.0});
  app_.pill.set_rect_fails(true);
  pill::on_state_change(app_, PillState::Transcribing);
  EXPECT_THAT(app_.pill.ops(), ElementsAre("show", "show"));
}

// One step of a sequence: a state, or something the test does between states.
struct Step {
  enum Kind { State, RunDelayedHides, SettingOff, SettingOn } kind;
  PillState state = PillState::Idle;
};
constexpr Step S(PillState s) { return {Step::State, s}; }
constexpr Step kRunDelayed{Step::RunDelayedHides};
constexpr Step kOff{Step::SettingOff};
constexpr Step kOn{Step::SettingOn};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
  Ops ops;
  int delayed_hides_left = 0;  // scheduled and not yet run at the end
  friend void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kMove = "move 290,464";

class PillSequence : public PillTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PillSequence, WindowFollowsTheStates) {
  for (const auto& step : GetParam().steps) {
    switch (step.kind) {
      case Step::State: pill::on_state_change(app_, step.state); break;
      case Step::RunDelayedHides: run_held("delayed-hide"); break;
      case Step::SettingOff: set_pill_visible(false); pill::apply_visibility(app_); break;
      case Step::SettingOn: set_pill_visible(true); pill::apply_visibility(app_); break;
    }
  }
  EXPECT_THAT(app_.pill.ops(), ElementsAreArray(GetParam().ops));
  EXPECT_EQ(held("delayed-hide"), GetParam().delayed_hides_left);
  for (long w : waits()) EXPECT_EQ(w, 5000);
}

using enum PillState;
INSTANTIATE_TEST_SUITE_P(States, PillSequence, ::testing::Values(
    SequenceCase{"Dictation", {S(Listening), S(Transcribing), S(Injecting), S(Idle)},
                 {kMove, "show", kMove, "show", kMove, "show", "hide"}},
    SequenceCase{"ErrorHeldThenHidden", {S(Error), S(Idle), kRunDelayed},
                 {kMove, "show", "hide"}},
    SequenceCase{"NewDictationCancelsTheDelayedHide", {S(Error), S(Idle), S(Listening), kRunDelayed},
                 {kMove, "show", kMove, "show"}},
    SequenceCase{"SecondIdleHidesAtOnce", {S(Error), S(Idle), S(Idle)}, {kMove, "show", "hide"}, 1},
    SequenceCase{"StaleDelayedHideDoesNothing", {S(Error), S(Idle), S(Idle), kRunDelayed},
                 {kMove, "show", "hide"}},
    SequenceCase{"ErrorThenListeningHidesAtOnceAtIdle", {S(Error), S(Listening), S(Idle)},
                 {kMove, "show", kMove, "show", "hide"}},
    SequenceCase{"SettingOffHidesEveryState", {kOff, S(Listening), S(Error), S(Idle)},
                 {"hide", "hide", "hide", "hide"}},
    SequenceCase{"SettingOffAfterErrorHoldsUntilNextState", {S(Error), kOff, S(Listening), kRunDelayed},
                 {kMove, "show", "hide", "hide"}},
    SequenceCase{"SettingOnWaitsForTheNextState", {kOff, kOn, S(Idle), S(Transcribing)},
                 {"hide", "hide", kMove, "show"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PillTest, ErrorHoldWaitsFiveSecondsBeforeHiding) {
  pill::on_state_change(app_, PillState::Error);
  pill::on_state_change(app_, PillState::Idle);
  EXPECT_TRUE(app_.pill.visible());
  ASSERT_EQ(held("delayed-hide"), 1);
  run_held("delayed-hide");
  EXPECT_THAT(waits(), ElementsAre(5000));
  EXPECT_FALSE(app_.pill.visible());
}

TEST_F(PillTest, OnePollTaskForAllShows) {
  for (auto s : {Listening, Transcribing, Error, Listening}) pill::on_state_change(app_, s);
  EXPECT_EQ(held("cursor-poll"), 1);
  EXPECT_TRUE(pill::POLL_RUNNING.load());
}

TEST_F(PillTest, TestScriptModeNeverTouchesTheWindow) {
  pill::attach(app_);
  app_.states_.test_mode = true;
  app_.pill.clear_ops();
  for (auto s : {Listening, Error, Idle, Listening}) emit_state(s);
  set_pill_visible(false);
  pill::apply_visibility(app_);
  set_pill_visible(true);
  EXPECT_THAT(app_.pill.ops(), IsEmpty());
  EXPECT_EQ(pill::STATE_SEQ.load(), 0u);
  EXPECT_EQ(held("cursor-poll") + held("delayed-hide"), 0);
}

TEST(PillParse, OnlyTheFiveExactWords) {
  struct Case {
    const char* text;
    std::optional<PillState> want;
  };
  const Case cases[] = {
      {R"({"state":"idle"})", Idle},
      {R"({"state":"listening"})", Listening},
      {R"({"state":"transcribing"})", Transcribing},
      {R"({"state":"injecting"})", Injecting},
      {R"({"state":"error","extra":1})", Error},
      {R"({"state":"Idle"})", std::nullopt},
      {R"({"state":" idle"})", std::nullopt},
      {R"({"state":"paused"})", std::nullopt},
      {R"({"State":"idle"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"state":0})", std::nullopt},
      {R"({"state":null})", std::nullopt},
      {R"({"state":["idle"]})", std::nullopt},
      {R"(["idle"])", std::nullopt},
      {R"("idle")", std::nullopt},
      {R"({"state":"idle")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pill::parse_state(c.text), c.want) << c.text;
}

TEST_F(PillTest, ListenerFollowsEmittedStates) {
  pill::attach(app_);
  EXPECT_THAT(app_.pill.ops(), ElementsAre("all-workspaces true"));
  app_.pill.clear_ops();
  emit_state(Listening);
  emit_state(Idle);
  EXPECT_THAT(app_.pill.ops(), ElementsAre(kMove, "show", "hide"));
  EXPECT_EQ(pill::STATE_SEQ.load(), 2u);
}

TEST_F(PillTest, BadPayloadsAreIgnoredAndNotCounted) {
  pill::attach(app_);
  app_.pill.clear_ops();
  for (const char* text : {R"({"state":"Idle"})", R"({"level":0.5})", R"([1,2])", R"("listening")"})
    (void)app_.emit("pill:state", AppHandle::Payload::parse(text));
  EXPECT_THAT(app_.pill.ops(), IsEmpty());
  EXPECT_EQ(pill::STATE_SEQ.load(), 0u);
}

TEST_F(PillTest, ListensAlsoWhenAttachedWithoutWindow) {
  app_.set_has_window(false);
  pill::attach(app_);
  emit_state(Listening);  // no window: nothing to do, and not counted
  EXPECT_EQ(pill::STATE_SEQ.load(), 0u);
  app_.set_has_window(true);
  emit_state(Listening);
  EXPECT_THAT(app_.pill.ops(), ElementsAre(kMove, "show"));
  app_.set_has_window(false);
  set_pill_visible(false);
  pill::apply_visibility(app_);  // no window to hide: no failure either
  EXPECT_THAT(app_.pill.ops(), ElementsAre(kMove, "show"));
}

}  // namespace
}  // namespace tw::testing
