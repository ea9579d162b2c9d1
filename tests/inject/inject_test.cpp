#include "inject/inject.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fixture.h"

namespace tw::inject {
namespace {

using namespace std::chrono_literals;
using config::InjectionMethod;
using testing::Op;

constexpr const char* kNoAccessibility =
    "Accessibility permission not granted — enable Tavlo Vadader in System Settings > "
    "Privacy & Security > Accessibility";

class Inject : public testing::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    settings_.injection.restore_delay_ms = 0;  // the shortest wait, 50 ms
    desktop_.set_clipboard("earlier");
  }
  void TearDown() override {
    EXPECT_FALSE(IN_FLIGHT.load());
    DesktopFixture::TearDown();
  }
  Result<void> run(std::string_view text, std::optional<std::string> expected = {}) {
    return inject(app_, text, std::move(expected), settings_);
  }
  // Holds the main thread inside the first call of `op` until the returned promise is set.
  std::promise<void> hold_at(Op op) {
    std::promise<void> release;
    desktop_.set_hook([op, f = release.get_future().share(), done = false](Op o) mutable {
      if (o != op || done) return;
      done = true;
      f.wait();
    });
    return release;
  }
};

TEST_F(Inject, PastesAndRestoresTheEarlierText) {
  EXPECT_TRUE(run("hello world"));
  EXPECT_EQ(desktop_.pasted(), std::vector<std::string>{"hello world"});
  EXPECT_EQ(desktop_.clipboard_text(), "earlier");

  settings_.injection.restore_clipboard = false;
  EXPECT_TRUE(run("kept"));
  EXPECT_EQ(desktop_.clipboard_text(), "kept");
}

TEST_F(Inject, EmptyTextIsRefusedButABlankIsInjected) {
  auto r = run("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "nothing to inject");
  EXPECT_EQ(desktop_.calls(Op::OpenClipboard), 0);
  EXPECT_TRUE(run(" "));
  EXPECT_EQ(desktop_.pasted(), std::vector<std::string>{" "});
}

TEST_F(Inject, RestoreDelayIsClamped) {
  const std::pair<std::uint64_t, std::chrono::milliseconds> rows[] = {
      {0, 50ms}, {50, 50ms}, {300, 300ms}, {3000, 3000ms}, {10000, 3000ms}};
  for (auto [given, used] : rows) {
    settings_.injection.restore_delay_ms = given;
    EXPECT_EQ(restore_delay(settings_), used) << given;
  }
}

TEST_F(Inject, TypeMethodTypesAndReportsItsFailure) {
  settings_.injection.method = InjectionMethod::Type;
  EXPECT_TRUE(run("Grüße – 東京 ✓"));
  EXPECT_EQ(desktop_.typed(), std::vector<std::string>{"Grüße – 東京 ✓"});
  EXPECT_EQ(desktop_.calls(Op::OpenClipboard), 0);

  desktop_.fail_call(Op::TypeString, 1, "keymap full");
  auto r = run("again");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "type injection failed: keymap full");
}

TEST_F(Inject, OpenFailuresAreTheResult) {
  const std::pair<Op, std::string> rows[] = {
      {Op::OpenClipboard, "clipboard unavailable: E"},
      {Op::OpenSynth, "cannot initialize input synthesis (missing Accessibility permission?): E"},
  };
  for (const auto& [op, text] : rows) {
    desktop_.fail_call(op, 1, "E");
    auto r = run("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
    EXPECT_EQ(desktop_.clipboard_text(), "earlier");
  }
}

TEST_F(Inject, FocusGuardBlocksOnlyAKnownDifferentApplication) {
  struct Row {
    bool enabled;
    std::optional<std::string> expected, now;
    bool blocked;
  };
  const Row rows[] = {
      {true, "editor", "terminal", true},  {true, "editor", "editor", false},
      {true, std::nullopt, "terminal", false}, {true, "editor", std::nullopt, false},
      {false, "editor", "terminal", false},
  };
  for (auto method : {InjectionMethod::Paste, InjectionMethod::Type}) {
    settings_.injection.method = method;
    for (const auto& row : rows) {
      settings_.injection.focus_guard = row.enabled;
      desktop_.set_frontmost(row.now);
      int pasted = desktop_.pasted().size(), typed = desktop_.typed().size();
      auto r = run("text", row.expected);
      ASSERT_EQ(!r, row.blocked);
      if (!r) {
        EXPECT_EQ(r.error(), "focus-changed");
      }
      int touched = (desktop_.pasted().size() - pasted) + (desktop_.typed().size() - typed);
      EXPECT_EQ(touched, row.blocked ? 0 : 1);
    }
  }
  EXPECT_EQ(desktop_.clipboard_text(), "earlier");
}

TEST_F(Inject, AutoTypesAfterAFailedPasteButNotAfterAFocusChange) {
  settings_.injection.method = InjectionMethod::Auto;
  desktop_.set_frontmost("terminal");
  auto r = run("text", "editor");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "focus-changed");
  EXPECT_TRUE(desktop_.typed().empty());

  desktop_.fail_call(Op::Key, 2, "no keycode for V");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run("text"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavlo-whisper: paste failed (paste chord failed: no keycode for V); typing instead\n");
  EXPECT_EQ(desktop_.typed(), std::vector<std::string>{"text"});
  EXPECT_EQ(desktop_.clipboard_text(), "earlier");
}

TEST_F(Inject, RestoreProblemsStillGiveSuccess) {
  // The restore job cannot open the clipboard: nothing printed, the injected text stays.
  desktop_.fail_call(Op::OpenClipboard, 2, "gone");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run("first"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(desktop_.clipboard_text(), "first");

  // The restore hop cannot be posted.
  desktop_.set_hook([this](Op op) {
    if (op == Op::Key) app_.set_post_fails(true);
  });
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run("second"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavlo-whisper: clipboard restore hop failed after paste delivered: cannot reach the "
            "main thread: event loop is gone\n");
  EXPECT_EQ(desktop_.clipboard_text(), "second");
  app_.set_post_fails(false);
}

TEST_F(Inject, SecondInjectionIsRefusedWhileOneRuns) {
  auto release = hold_at(Op::SetText);
  auto first = std::async(std::launch::async, [&] { return run("first"); });
  while (desktop_.calls(Op::GetText) == 0) std::this_thread::sleep_for(1ms);

  auto second = run("second");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an injection is already in progress");
  // The permission check comes first.
  desktop_.set_permissions({true, false, true});
  auto denied = run("third");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), kNoAccessibility);

  release.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(desktop_.pasted(), std::vector<std::string>{"first"});
  EXPECT_EQ(desktop_.clipboard_text(), "earlier");
}

TEST_F(Inject, AbandonedHopLeavesNothingBehind) {
  set_hop_limit(100ms);
  block_main();
  auto r = run("late");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "main thread did not respond within 10s; injection aborted");
  EXPECT_FALSE(IN_FLIGHT.load());
  release_main();
  app_.drain_main();
  EXPECT_EQ(desktop_.calls(Op::OpenClipboard), 0);
  EXPECT_EQ(desktop_.clipboard_text(), "earlier");

  set_hop_limit(10s);
  EXPECT_TRUE(run("next"));
  EXPECT_EQ(desktop_.pasted(), std::vector<std::string>{"next"});
}

// A job already running when its hop gives up (a clipboard owner that answers late, a long
// text) sends no keystroke after the failure was reported.
TEST_F(Inject, NoKeystrokeAfterTheHopGaveUp) {
  for (auto [method, op] : {std::pair{InjectionMethod::Paste, Op::GetText}, {InjectionMethod::Type, Op::OpenSynth}}) {
    SCOPED_TRACE(op == Op::GetText ? "paste" : "type");
    settings_.injection.method = method;
    set_hop_limit(100ms);
    auto release = hold_at(op);
    auto r = run("late");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "main thread did not respond within 10s; injection aborted");
    release.set_value();
    app_.drain_main();
    EXPECT_TRUE(desktop_.key_events().empty());
    EXPECT_TRUE(desktop_.typed().empty());
    EXPECT_EQ(desktop_.clipboard_text(), "earlier");
    desktop_.set_hook({});
  }
}

}  // namespace
}  // namespace tw::inject
