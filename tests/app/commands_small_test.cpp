// The small command bodies through the dispatcher, over a real SQLite history, the real
// engine with the fake speech server of the engine's tests, and a real settings file in a
// temporary XDG config folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app/dispatch.h"
#include "fakes/recording_app.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "history/history.h"
#include "hotkey/fakes.h"
#include "hotkey/manager.h"
#include "platform/autostart.h"
#include "stt/engine.h"

namespace tw::run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Env = tw::testing::ScopedEnv;

CommandResult invoke(AppHandle& app, std::string cmd, json args = json::object()) {
  std::promise<CommandResult> answered;
  auto answer = answered.get_future();
  invoke_handler(app, {.window = "hub", .cmd = std::move(cmd), .args = std::move(args)},
                 [&answered](CommandResult r) { answered.set_value(std::move(r)); });
  return answer.get();
}

class HistoryCommandsTest : public ::testing::Test {
 protected:
  HistoryCommandsTest() {
    sqlite3* conn = nullptr;
    sqlite3_open(":memory:", &conn);
    store.emplace(std::move(*history::HistoryStore::init(conn, [this]() -> Result<int64_t> { return ++now; })));
    app.states_.history = &*store;
  }
  void insert(int n, std::string_view text = "raw") {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(store->insert(text, "clean", "", 10, "en"));
  }
  size_t rows() { return store->list(std::nullopt, 1000)->size(); }

  int64_t now = 1'800'000'000;
  std::optional<history::HistoryStore> store;
  tw::testing::RecordingApp app;
};

TEST_F(HistoryCommandsTest, ListHistoryLimitsAndQuery) {
  insert(58);
  insert(2, "needle in here");
  struct Case {
    json args;
    size_t rows;
  };
  for (const Case& c : {Case{json::object(), 50}, Case{{{"limit", 0}}, 0}, Case{{{"limit", 3}}, 3},
                        Case{{{"limit", 4294967295u}}, 60}, Case{{{"query", " NEEDLE "}}, 2},
                        Case{{{"query", nullptr}, {"limit", nullptr}}, 50}}) {
    auto answer = invoke(app, "list_history", c.args);
    ASSERT_TRUE(answer.has_value()) << c.args.dump() << ": " << answer.error();
    EXPECT_EQ(answer->size(), c.rows) << c.args.dump();
  }
  auto newest = invoke(app, "list_history", {{"limit", 1}});
  EXPECT_EQ((*newest)[0]["rawTranscript"], "needle in here");
  EXPECT_EQ((*newest)[0].begin().key(), "id");
}

TEST_F(HistoryCommandsTest, RejectedLimitsNeverReachTheStore) {
  // With no store registered, a body that ran would answer "not ready".
  tw::testing::RecordingApp bare;
  for (const json& limit : {json(-1), json(2.5), json(4294967296u), json("50")}) {
    auto answer = invoke(bare, "list_history", {{"limit", limit}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(),
              "invalid argument \"limit\" for command list_history: expected an integer from 0 to 4294967295");
  }
}

TEST_F(HistoryCommandsTest, DeleteHistoryOneRowOrAll) {
  insert(3);
  const int64_t first = (*invoke(app, "list_history", {{"limit", 3}}))[2]["id"];
  EXPECT_EQ(*invoke(app, "delete_history", {{"id", 999}}), 0);
  EXPECT_EQ(*invoke(app, "delete_history", {{"id", first}}), 1);
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(*invoke(app, "delete_history"), 2);
  insert(4);
  EXPECT_EQ(*invoke(app, "delete_history", {{"id", nullptr}}), 4);
  EXPECT_EQ(rows(), 0u);
  EXPECT_EQ(*invoke(app, "delete_history"), 0);
}

const fs::path kFakeServer = fs::path(TW_BINARY_DIR) / "tests" / "stt" / "tw_fake_whisper_server";

TEST(SttReadyCommand, FalseBeforeAndDuringAStartTrueOnceAServerIsUp) {
  ASSERT_TRUE(fs::exists(kFakeServer)) << "build tw_fake_whisper_server first";
  tw::testing::TempDir tmp{"tw-stt-ready"};
  const fs::path server = tmp / "whisper-server";
  fs::copy_file(kFakeServer, server);
  Env no_backtrace{"GGML_NO_BACKTRACE", "1"};
  Env bin{"TW_WHISPER_BIN", server.string()};
  stt::VkIndexCell vk;
  stt::EngineOptions options;
  options.tier = [] { return std::string("cpu-typical"); };
  options.vk_index = &vk;
  options.ready_deadline = 1h;  // the held slot must not end by itself
  stt::SttEngine engine(options);
  tw::testing::RecordingApp app;
  app.states_.stt = &engine;
  auto model = [&](const char* behaviour) {
    std::ofstream(tmp / "model.bin") << behaviour;
    return tmp / "model.bin";
  };

  EXPECT_EQ(*invoke(app, "get_stt_ready"), false);

  // A start whose server never opens its port holds the slot until it is killed.
  auto held = std::async(std::launch::async, [&] { return engine.prewarm(model("no-listen\n")); });
  std::optional<pid_t> pid;
  for (int i = 0; i < 1000 && !pid; ++i) {
    std::ifstream log(tmp / "fake.log");
    std::string line;
    while (std::getline(log, line))
      if (line.starts_with("start pid=")) pid = std::stoi(line.substr(10));
    if (!pid) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(pid) << "the fake server never started";
  EXPECT_EQ(*invoke(app, "get_stt_ready"), false);
  ::kill(*pid, SIGKILL);
  EXPECT_FALSE(held.get().has_value());
  EXPECT_EQ(*invoke(app, "get_stt_ready"), false);

  ASSERT_TRUE(engine.prewarm(model("")));
  EXPECT_EQ(*invoke(app, "get_stt_ready"), true);
}

TEST(AppVersionAndUpdates, TheVersionAndAnUnreachableUpdateEndpoint) {
  tw::testing::RecordingApp app;
  EXPECT_EQ(*invoke(app, "get_app_version"), "0.1.11");
  // The endpoint of this test program is a loopback port nobody listens on.
  for (const char* name : {"check_for_update", "install_update"}) {
    auto answer = invoke(app, name);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_FALSE(answer.error().empty()) << name;
  }
}

// Launch at login as a flag (the XDG entry is the platform layer's and tested there).
struct FlagAutostart : Autostart {
  Result<void> enable() override { return set(true); }
  Result<void> disable() override { return set(false); }
  Result<bool> is_enabled() override { return entry.value_or(false); }
  Result<void> set(bool on) { entry = on; return {}; }
  std::optional<bool> entry;
};

// The settings commands' own tests cover their rules; here the dispatcher's wiring: the
// states and services the effects reach, and the record that comes back.
TEST(SettingsThroughTheDispatcher, EffectsReachTheRegisteredServices) {
  tw::testing::TempDir tmp{"tw-settings-dispatch"};
  Env xdg{"XDG_CONFIG_HOME", tmp.path().string()};
  sqlite3* conn = nullptr;
  sqlite3_open(":memory:", &conn);
  auto store = std::move(*history::HistoryStore::init(conn));
  config::ConfigState config;
  tw::testing::FakeHotkeyLayer layer;
  hotkey::HotkeyManager hotkeys(layer);
  FlagAutostart autostart;
  tw::testing::RecordingApp app;
  app.states_.config = &config;
  app.states_.history = &store;
  app.states_.hotkeys = &hotkeys;
  app.states_.autostart = &autostart;

  auto next = json::parse(config::to_json_compact(config.config));
  next["app"]["launchAtLogin"] = true;
  next["hotkeys"]["mode"] = "toggle";
  next["stt"]["activeModel"] = "small-q5";
  auto answer = invoke(app, "set_config", {{"config", next}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["stt"]["activeModel"], "base.en-q5");
  EXPECT_EQ((*answer)["app"]["launchAtLogin"], true);
  EXPECT_EQ(autostart.entry, true);
  EXPECT_EQ(app.events_named("hotkeys:status").size(), 1u);
  EXPECT_TRUE(fs::exists(tmp / "tavlo-whisper" / "config.json"));

  EXPECT_EQ(*invoke(app, "select_model", {{"id", "small-q5"}}), nullptr);
  EXPECT_EQ((*invoke(app, "get_config"))["stt"]["activeModel"], "small-q5");
  auto unknown = invoke(app, "select_model", {{"id", "SMALL-Q5"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unknown model id \"SMALL-Q5\"");
  EXPECT_EQ(*invoke(app, "resume_hotkeys"), nullptr);
  EXPECT_EQ(app.events_named("hotkeys:status").size(), 2u);
}

}  // namespace
}  // namespace tw::run
