#include "app/inject_commands.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "history/fixture.h"
#include "inject/inject.h"
#include "pipeline/injection_state.h"

namespace tw::app {
namespace {

using json = nlohmann::json;
using tw::history::testing::exec_on;
using tw::history::testing::open_raw;

// A history file with one row (raw "raw words", cleaned "Clean words.") and the fake
// desktop behind the stand-in main thread.
class Reinject : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = history::HistoryStore::init(open_raw(db_));
    ASSERT_TRUE(store) << store.error();
    store_.emplace(std::move(*store));
    id_ = *store_->insert("raw words", "Clean words.", "editor", 1200, "en");
    config_.config.injection.restore_delay_ms = 0;
    app_.states_.history = &*store_;
    app_.states_.config = &config_;
    app_.states_.injection = &injection_;
    app_.states_.desktop = &desktop_;
    set_kept("before");
  }
  void TearDown() override { app_.drain_main(); }

  Result<nlohmann::ordered_json> run(json args) { return reinject_history(app_, args, {std::chrono::milliseconds(0)}); }
  void set_kept(std::string text) {
    std::lock_guard lk(injection_.mu);
    injection_.text = std::move(text);
  }
  std::string kept() {
    std::lock_guard lk(injection_.mu);
    return injection_.text;
  }

  tw::testing::TempDir dir_{"tw-reinject"};
  std::filesystem::path db_ = dir_ / "history.db";
  std::optional<history::HistoryStore> store_;
  int64_t id_ = 0;
  config::ConfigState config_;
  pipeline::InjectionState injection_;
  tw::testing::FakeDesktopServices desktop_;
  tw::testing::RecordingApp app_;
};

TEST_F(Reinject, InjectsTheChosenTextAndThenEmptiesTheState) {
  const std::pair<json, std::string> rows[] = {
      {json{{"id", id_}}, "Clean words."},
      {json{{"id", id_}, {"useRaw", false}}, "Clean words."},
      {json{{"id", id_}, {"useRaw", true}}, "raw words"},
  };
  std::vector<std::string> expected;
  for (const auto& [args, text] : rows) {
    set_kept("before");
    auto r = run(args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(kept(), "");
    expected.push_back(text);
  }
  EXPECT_EQ(desktop_.pasted(), expected);
}

TEST_F(Reinject, RowProblemsLeaveTheStateAlone) {
  auto empty = *store_->insert("", "", "", 0, "");
  exec_on(db_, "INSERT INTO history (ts, raw, cleaned) VALUES (1, 'a', x'41')");
  const std::pair<json, std::string> rows[] = {
      {json{{"id", 4242}}, "history item 4242 not found"},
      {json{{"id", empty}, {"useRaw", true}}, "history item has no text to inject"},
      {json{{"id", empty + 1}}, "Invalid column type Blob at index: 3, name: cleaned"},
      {json{{"id", "1"}}, "invalid argument \"id\" for command reinject_history: expected a 64-bit integer"},
      {json{{"id", id_}, {"useRaw", "yes"}},
       "invalid argument \"useRaw\" for command reinject_history: expected a boolean"},
  };
  for (const auto& [args, text] : rows) {
    auto r = run(args);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), text);
    EXPECT_EQ(kept(), "before");
  }
  EXPECT_TRUE(desktop_.pasted().empty());
}

TEST_F(Reinject, FailedInjectionKeepsTheText) {
  inject::IN_FLIGHT = true;
  auto r = run(json{{"id", id_}});
  inject::IN_FLIGHT = false;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "an injection is already in progress");
  EXPECT_EQ(kept(), "Clean words.");
}

TEST_F(Reinject, TestModeStoresTheTextAndInjectsNothing) {
  app_.states_.test_mode = true;
  auto r = reinject_history(app_, json{{"id", id_}});  // the default wait: test mode skips it
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(kept(), "Clean words.");
  EXPECT_EQ(desktop_.calls(tw::testing::FakeDesktopServices::Op::OpenClipboard), 0);
}

}  // namespace
}  // namespace tw::app
