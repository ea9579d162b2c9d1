// The IPC dispatcher: exact name matching, the window grant, and the first-paint command.

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/dispatch.h"
#include "config/config.h"
#include "fakes/recording_app.h"

namespace tw::run {
namespace {

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() { app.states_.config = &config; }

  // Calls the dispatcher and returns what the page was answered; the reply must come once.
  Result<nlohmann::ordered_json> call(std::string cmd, std::string window = "hub",
                                      nlohmann::json args = nlohmann::json::object()) {
    std::optional<Result<nlohmann::ordered_json>> answer;
    int replies = 0;
    invoke_handler(app, {.window = std::move(window), .cmd = std::move(cmd), .args = std::move(args)},
                   [&](Result<nlohmann::ordered_json> r) {
                     ++replies;
                     answer = std::move(r);
                   });
    EXPECT_EQ(replies, 1);
    return answer.value_or(fail("no reply"));
  }

  config::ConfigState config;
  tw::testing::RecordingApp app;
};

TEST_F(DispatchTest, NamesOutsideTheTableAreDeclined) {
  using namespace std::string_literals;
  for (const std::string& name : {"Frontend_painted"s, "FRONTEND_PAINTED"s, "frontend_painted "s, " frontend_painted"s,
                                  "frontend_painte"s, "frontend_paintedx"s, "frontend_painted\0"s, ""s,
                                  "event:listen"s, "plugin:updater|check"s, "window:close"s}) {
    auto answer = call(name);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "unknown command \"" + name + "\"");
  }
  EXPECT_EQ(app.hub_shown(), 0);
}

TEST_F(DispatchTest, EveryServedCommandIsOneOfTheThirty) {
  const auto thirty = app::app_commands();
  for (const Command& command : commands()) {
    EXPECT_EQ(find_command(command.name), &command);
    EXPECT_NE(std::find(thirty.begin(), thirty.end(), command.name), thirty.end()) << command.name;
  }
  EXPECT_EQ(find_command("frontend_painted")->kind, CommandKind::Sync);
}

TEST_F(DispatchTest, FrontendPaintedShowsTheHubUntilOnboardingIsComplete) {
  struct Case {
    bool onboarded;
    bool test_script;
    int shown;
  };
  for (const Case& c : {Case{false, false, 1}, Case{false, true, 1}, Case{true, false, 0}}) {
    tw::testing::RecordingApp fresh;
    fresh.states_.config = &config;
    config.config.app.onboarding_complete = c.onboarded;
    if (c.test_script) ::setenv("TW_TEST_SCRIPT", "1", 1);
    std::optional<Result<nlohmann::ordered_json>> answer;
    invoke_handler(fresh, {.window = "hub", .cmd = "frontend_painted", .args = nlohmann::json::object()},
                   [&](Result<nlohmann::ordered_json> r) { answer = std::move(r); });
    ::unsetenv("TW_TEST_SCRIPT");
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ(**answer, nullptr);
    EXPECT_EQ(fresh.hub_shown(), c.shown) << "onboarded " << c.onboarded << " test script " << c.test_script;
  }
}

TEST_F(DispatchTest, ArgumentsAreNotLookedAtAndOtherWindowsAreRefused) {
  EXPECT_TRUE(call("frontend_painted", "pill", nlohmann::json{{"extra", 1}}).has_value());
  EXPECT_TRUE(call("frontend_painted", "harness", nullptr).has_value());
  auto refused = call("frontend_painted", "settings");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "command \"frontend_painted\" is not allowed in window \"settings\"");
  EXPECT_EQ(app.hub_shown(), 2);
}

}  // namespace
}  // namespace tw::run
