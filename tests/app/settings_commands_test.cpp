// The settings commands over a real settings file in a temporary XDG config folder, a real
// SQLite history and a HotkeyManager with a fake hotkey layer.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/settings_commands.h"
#include "fakes/recording_app.h"
#include "history/history.h"
#include "hotkey/fakes.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;

class CountingAutostart : public Autostart {
 public:
  Result<void> enable() override { calls.push_back(true); return {}; }
  Result<void> disable() override { calls.push_back(false); return {}; }
  Result<bool> is_enabled() override { return !calls.empty() && calls.back(); }
  std::vector<bool> calls;
};

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1'800'000'000;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest() {
    dir_ = fs::temp_directory_path() / ("tw-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    sqlite3* conn = nullptr;
    sqlite3_open(":memory:", &conn);
    store_.emplace(std::move(*history::HistoryStore::init(conn, [this]() -> Result<int64_t> { return now_; })));
    app.states_.config = &config;
    app.states_.history = &*store_;
  }
  ~SettingsCommandsTest() override { fs::remove_all(dir_); }

  fs::path file() const { return dir_ / "tavlo-whisper" / "config.json"; }
  nlohmann::json submit(const config::Config& c) {
    return {{"config", nlohmann::json::parse(config::to_json_compact(c))}};
  }
  void insert_row_aged(int64_t days) {
    now_ = kNow - days * kDay;
    (void)store_->insert("raw", "clean", "", 10, "en");
    now_ = kNow;
  }
  size_t rows() { return store_->list(std::nullopt, 1000)->size(); }
  size_t hotkey_announcements() { return app.events_named("hotkeys:status").size(); }

  fs::path dir_;
  int64_t now_ = kNow;
  testing::RecordingApp app;
  config::ConfigState config;
  std::optional<history::HistoryStore> store_;
  testing::FakeHotkeyLayer layer;
  hotkey::HotkeyManager hotkeys{layer};
  CountingAutostart autostart;
  int pill_applied = 0;
  SettingsEffects fx{app, hotkeys, autostart, [this](AppHandle&) { ++pill_applied; }};
};

TEST_F(SettingsCommandsTest, SetConfigSavesKeepsTheActiveModelClampsAndReturnsTheStoredRecord) {
  struct Row {
    uint32_t submitted_days;
    uint32_t stored_days;
  };
  for (auto row : {Row{0, 1}, Row{400, 365}, Row{365, 365}, Row{7, 7}}) {
    auto next = config.config.clone();
    next.history.retention_days = row.submitted_days;
    next.stt.active_model = "small-q5";
    auto answer = set_config(fx, submit(next));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["history"]["retentionDays"], row.stored_days);
    EXPECT_EQ((*answer)["stt"]["activeModel"], "base.en-q5");
    auto on_disk = config::Config::load_from(file());
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->history.retention_days, row.stored_days);
    EXPECT_EQ(*answer, *get_config(config));
  }
}

TEST_F(SettingsCommandsTest, EachChangeRunsOnlyItsEffect) {
  insert_row_aged(10);
  insert_row_aged(40);
  auto base = config.config.clone();

  // The unchanged record: file rewritten, nothing else.
  ASSERT_TRUE(set_config(fx, submit(base)));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(hotkey_announcements(), 0u);
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(pill_applied, 0);
  EXPECT_TRUE(autostart.calls.empty());

  auto mode_only = base;
  mode_only.hotkeys.mode = config::HotkeyMode::Toggle;
  ASSERT_TRUE(set_config(fx, submit(mode_only)));
  EXPECT_EQ(hotkey_announcements(), 1u);
  EXPECT_EQ(layer.registered.size(), 2u);  // both bindings stay live

  auto history_off = mode_only;
  history_off.history.enabled = false;  // prunes by the days, deletes nothing else
  ASSERT_TRUE(set_config(fx, submit(history_off)));
  EXPECT_EQ(rows(), 1u);

  auto pill_off = history_off;
  pill_off.ui.pill_visible = false;
  ASSERT_TRUE(set_config(fx, submit(pill_off)));
  EXPECT_EQ(pill_applied, 1);

  auto login = pill_off;
  login.app.launch_at_login = true;
  ASSERT_TRUE(set_config(fx, submit(login)));
  EXPECT_EQ(autostart.calls, std::vector<bool>{true});
  EXPECT_EQ(hotkey_announcements(), 1u);
}

TEST_F(SettingsCommandsTest, ZeroDaysWithOneStoredStillPrunesWithOneDay) {
  config.config.history.retention_days = 1;
  insert_row_aged(2);
  auto next = config.config.clone();
  next.history.retention_days = 0;
  ASSERT_TRUE(set_config(fx, submit(next)));
  EXPECT_EQ(rows(), 0u);
}

TEST_F(SettingsCommandsTest, AFailedSaveChangesNothingForSetConfigButKeepsTheSelectedModel) {
  std::ofstream(dir_ / "tavlo-whisper") << "a file where the folder should be";
  auto next = config.config.clone();
  next.ui.pill_visible = false;
  next.hotkeys.push_to_talk = "Ctrl+Alt+K";
  auto answer = set_config(fx, submit(next));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("config io error: ")) << answer.error();
  EXPECT_EQ(config.config, config::Config::defaults());
  EXPECT_EQ(pill_applied, 0);
  EXPECT_EQ(hotkey_announcements(), 0u);

  auto selected = select_model(config, {{"id", "small.en-q5"}});
  ASSERT_FALSE(selected);
  EXPECT_TRUE(selected.error().starts_with("config io error: ")) << selected.error();
  EXPECT_EQ((*get_config(config))["stt"]["activeModel"], "small.en-q5");
}

TEST_F(SettingsCommandsTest, SelectModelAndArgumentRejections) {
  struct Row {
    nlohmann::json args;
    Result<nlohmann::ordered_json> expected;
  };
  const Row rows[] = {
      {{{"id", "small.en-q5"}}, nullptr},
      {{{"id", "no-such-model"}}, fail("unknown model id \"no-such-model\"")},
      {nlohmann::json::object(), fail("invalid argument \"id\" for command select_model: missing")},
      {{{"id", 3}}, fail("invalid argument \"id\" for command select_model: expected a string")},
  };
  for (const auto& row : rows) EXPECT_EQ(select_model(config, row.args), row.expected) << row.args.dump();
  EXPECT_EQ(config.config.stt.active_model, "small.en-q5");
  EXPECT_EQ(config::Config::load_from(file())->stt.active_model, "small.en-q5");

  auto missing = set_config(fx, nlohmann::json::object());
  EXPECT_EQ(missing, Result<nlohmann::ordered_json>(fail("invalid argument \"config\" for command set_config: missing")));
  auto mistyped = set_config(fx, {{"config", {{"history", {{"retentionDays", "many"}}}}}});
  ASSERT_FALSE(mistyped);
  EXPECT_TRUE(mistyped.error().starts_with("invalid argument \"config\" for command set_config: ")) << mistyped.error();
  EXPECT_FALSE(fs::exists(file().parent_path() / "config.json.tmp"));
}

}  // namespace
}  // namespace tw::app
