// The IPC dispatcher: exact name matching, the window grant, and the first-paint command.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cctype>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/dispatch.h"
#include "config/config.h"
#include "fakes/fake_ollama.h"
#include "fakes/recording_app.h"
#include "rt/runtime.h"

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
    fresh.states_.test_mode = c.test_script;
    std::optional<Result<nlohmann::ordered_json>> answer;
    invoke_handler(fresh, {.window = "hub", .cmd = "frontend_painted", .args = nlohmann::json::object()},
                   [&](Result<nlohmann::ordered_json> r) { answer = std::move(r); });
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

TEST_F(DispatchTest, TheTableHoldsTheThirtyInOrderWithTheirKinds) {
  const std::set<std::string_view> async{"start_listening",  "stop_listening",         "cancel_listening",
                                         "check_for_update", "install_update",         "get_permissions",
                                         "request_permission", "request_mic_permission", "reinject_history",
                                         "download_model",   "get_ollama_status",      "pull_ollama_model"};
  const auto thirty = app::app_commands();
  ASSERT_EQ(commands().size(), thirty.size());
  int sync = 0;
  for (size_t i = 0; i < thirty.size(); ++i) {
    const Command& command = commands()[i];
    EXPECT_EQ(command.name, thirty[i]);
    EXPECT_EQ(command.kind, async.contains(command.name) ? CommandKind::Async : CommandKind::Sync) << command.name;
    sync += command.kind == CommandKind::Sync;
  }
  EXPECT_EQ(sync, 18);
}

TEST_F(DispatchTest, EveryNameIsMatchedWholeAndWithItsCase) {
  for (const Command& command : commands()) {
    const std::string name(command.name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string first_up = name;
    first_up[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first_up[0])));
    for (const std::string& variant : {upper, first_up, name + " ", " " + name, name.substr(0, name.size() - 1)}) {
      auto answer = call(variant);
      ASSERT_FALSE(answer.has_value()) << variant;
      EXPECT_EQ(answer.error(), "unknown command \"" + variant + "\"");
    }
  }
}

// What the page was answered, and on which thread, for calls that may answer later.
struct Answered {
  Result<nlohmann::ordered_json> answer;
  std::thread::id thread;
};

std::future<Answered> invoke(AppHandle& app, std::string cmd, nlohmann::json args) {
  auto promise = std::make_shared<std::promise<Answered>>();
  auto future = promise->get_future();
  invoke_handler(app, {.window = "hub", .cmd = std::move(cmd), .args = std::move(args)},
                 [promise](Result<nlohmann::ordered_json> r) {
                   promise->set_value({std::move(r), std::this_thread::get_id()});
                 });
  return future;
}

TEST_F(DispatchTest, AsynchronousCommandsReadTheirArgumentsAndAnswerOnTheRuntime) {
  auto update = invoke(app, "check_for_update", nlohmann::json::object());
  auto rejected = invoke(app, "reinject_history", {{"id", "7"}});
  auto sync = invoke(app, "get_app_version", nullptr);
  ASSERT_EQ(sync.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // answered inside the call
  const Answered version = sync.get();
  EXPECT_EQ(version.thread, std::this_thread::get_id());
  EXPECT_EQ(*version.answer, "0.1.11");

  const Answered u = update.get();
  EXPECT_NE(u.thread, std::this_thread::get_id());
  ASSERT_FALSE(u.answer.has_value());  // its endpoint is a loopback port nobody listens on
  EXPECT_FALSE(u.answer.error().empty());
  const Answered r = rejected.get();
  EXPECT_NE(r.thread, std::this_thread::get_id());
  ASSERT_FALSE(r.answer.has_value());
  EXPECT_EQ(r.answer.error(), "invalid argument \"id\" for command reinject_history: expected a 64-bit integer");
}

TEST_F(DispatchTest, AnswersKeepTheKeyOrderOfTheirRecords) {
  auto answer = call("get_config");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  std::vector<std::string> keys;
  for (const auto& item : answer->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "hotkeys", "audio", "stt", "cleanup", "injection", "ui",
                                            "privacy", "history", "app"}));
  auto languages = call("supported_languages");
  ASSERT_TRUE(languages.has_value());
  ASSERT_EQ(languages->size(), 24u);
}

TEST_F(DispatchTest, BodiesWhoseStatesAreNotRegisteredYetFail) {
  tw::testing::RecordingApp bare;
  for (const char* name : {"get_config", "list_history", "delete_history", "get_hotkey_status", "resume_hotkeys"}) {
    auto answer = invoke(bare, name, nlohmann::json::object()).get().answer;
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "the application is not ready yet") << name;
  }
  auto ready = invoke(bare, "get_stt_ready", nlohmann::json::object()).get().answer;
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(*ready, false);
}

TEST_F(DispatchTest, SlowAsyncCommandsNeverKeepAnotherWaiting) {
  // Twice the task pool's core of pulls that the server keeps waiting, then a status poll
  // that the page needs at once: it must be answered while the pulls still run.
  const std::size_t slow = 2 * rt::Runtime::global().tasks().limits().core;
  auto ollama = std::make_unique<tw::testing::FakeOllama>();
  ollama->set_pull({.chunks = {{.bytes = "{}\n", .delay = std::chrono::minutes(2)}}});
  config.config.cleanup.ollama_url = ollama->url();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> answers;
  auto ask = [&](std::string cmd, nlohmann::json args) {
    invoke_handler(app, {.window = "hub", .cmd = cmd, .args = std::move(args)},
                   [&, cmd](Result<nlohmann::ordered_json> r) {
                     std::lock_guard lk(mu);
                     answers.push_back(cmd + " " + (r ? r->dump() : r.error()));
                     cv.notify_all();
                   });
  };
  for (std::size_t i = 0; i < slow; ++i) ask("pull_ollama_model", {{"model", "llama3.2:1b"}});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ollama->requests().size() < 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tw::testing::DeadPort refusing(tw::testing::DeadPort::Kind::Refusing);
  {
    std::lock_guard lk(config.mu);
    config.config.cleanup.ollama_url = refusing.url();
  }
  ask("get_ollama_status", nlohmann::json::object());
  {
    std::unique_lock lk(mu);
    bool polled = cv.wait_for(lk, std::chrono::seconds(5), [&] {
      return std::ranges::count(answers, std::string(R"(get_ollama_status {"models":[],"reachable":false})")) == 1;
    });
    EXPECT_TRUE(polled) << "the poll waited behind the pulls: " << ::testing::PrintToString(answers);
    // Pulls that read the settings after the switch end at once; the others still wait.
    EXPECT_LE(answers.size(), slow + 1 - 4) << "the pulls ended early";
  }
  ollama.reset();  // the pulls break off
  std::unique_lock lk(mu);
  EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return answers.size() == slow + 1; }));
}

}  // namespace
}  // namespace tw::run
