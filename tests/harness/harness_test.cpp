// The carried test page in the real application on the test desktop: every command of the
// pages called through the page-side bridge, with the argument rejections and failure
// texts that matter, events heard by the page, and pages of other origins left unheard.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "shell/support.h"

namespace tw::shell::testing {
namespace {

using nlohmann::json;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

json read_json(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

// One run of the program and the outcomes of every phase, by call name.
class HarnessRun {
 public:
  HarnessRun() {
    home_.write_config({{"app", {{"onboardingComplete", true}}},
                        {"cleanup", {{"ollamaUrl", "http://127.0.0.1:9/"}}}});
    write_gate_wrapper();
    App app(home_, nullptr,
            {.test_mode = true,
             .env = {{"TW_WHISPER_BIN", wrapper_.string()}, {"TW_MODEL_PATH", server_.model().string()},
                     {"TW_HARNESS_GATE", (out_.path() / "gate").string()}, {"TW_HARNESS_OUT", out_.path().string()}},
             .program = fs::path(TW_HARNESS_APP)});
    done_ = app.wait_for_line("harness: done", 240s);
    status_ = app.wait_exit(20s);
    for (const std::string& line : app.lines()) stderr_ += line + "\n";
    for (const char* phase : {"held", "ready", "commands", "unchanged", "unwritable", "deleteAll", "afterForeign"})
      for (const json& outcome : read_json(out_.path() / (std::string(phase) + ".json")))
        if (outcome.is_object()) outcomes_[outcome["name"].get<std::string>()] = outcome;
    facts_ = read_json(out_.path() / "facts.json");
  }

  bool done() const { return done_; }
  const std::string& program_stderr() const { return stderr_; }
  const std::optional<proc::ExitStatus>& status() const { return status_; }
  const json& facts() const { return facts_; }

  // The outcome of a call, or an object that fails every expectation.
  const json& operator[](const std::string& name) const {
    static const json none = {{"ok", nullptr}, {"value", "no outcome"}};
    auto found = outcomes_.find(name);
    return found == outcomes_.end() ? none : found->second;
  }

 private:
  // The speech server starts only once the test page has asked before the server is up.
  void write_gate_wrapper() {
    std::ofstream(wrapper_) << "#!/bin/sh\nwhile [ ! -e \"$TW_HARNESS_GATE\" ]; do sleep 0.05; done\nexec '"
                            << server_.program().string() << "' \"$@\"\n";
    fs::permissions(wrapper_, fs::perms::owner_all);
  }

  Home home_;
  SpeechServer server_ = SpeechServer::sphinx();
  TempDir out_{"tw-harness-out"};
  fs::path wrapper_ = out_.path() / "whisper-server";
  bool done_ = false;
  std::string stderr_;
  std::optional<proc::ExitStatus> status_;
  std::map<std::string, json> outcomes_;
  json facts_;
};

class HarnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new HarnessRun(); }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override {
    ASSERT_TRUE(run_->done()) << "the harness did not finish; its standard error:\n" << run_->program_stderr();
  }
  static const json& at(const std::string& name) { return (*run_)[name]; }
  static inline HarnessRun* run_ = nullptr;
};

void expect_ok(const json& outcome, const json& value) {
  EXPECT_EQ(outcome["ok"], true) << outcome.dump();
  EXPECT_EQ(outcome["value"], value) << outcome.dump();
}

std::string rejection(const json& outcome) {
  EXPECT_EQ(outcome["ok"], false) << outcome.dump();
  return outcome["value"].is_string() ? outcome["value"].get<std::string>() : outcome.dump();
}

TEST_F(HarnessTest, TheRunEndsWithEveryPhaseDone) {
  EXPECT_FALSE(run_->facts().contains("notes")) << run_->facts()["notes"].dump();
  ASSERT_TRUE(run_->status().has_value());
  EXPECT_TRUE(run_->status()->success()) << run_->status()->to_string();
}

TEST_F(HarnessTest, CommandNamesMatchExactly) {
  expect_ok(at("get_app_version"), "0.1.11");
  const std::pair<const char*, const char*> declined[] = {
      {"case_differs", "Get_App_Version"}, {"prefix_only", "get_app_versio"}, {"unknown", "no_such_command"}};
  for (auto [call, name] : declined)
    EXPECT_EQ(rejection(at(call)), std::string("unknown command \"") + name + "\"") << call;
}

TEST_F(HarnessTest, ArgumentsThatCannotBeReadRejectTheCallNamingCommandAndKey) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"recommend_model_missing", "recommend_model", "language"},
      {"recommend_model_number", "recommend_model", "language"},
      {"list_history_negative", "list_history", "limit"},
      {"list_history_fraction", "list_history", "limit"},
      {"list_history_above_u32", "list_history", "limit"},
      {"list_history_query_number", "list_history", "query"},
      {"delete_history_above_i64", "delete_history", "id"},
      {"delete_history_string", "delete_history", "id"},
      {"reinject_history_bad_raw", "reinject_history", "useRaw"},
      {"reinject_history_missing", "reinject_history", "id"},
      {"validate_hotkey_missing", "validate_hotkey", "binding"},
      {"set_config_number", "set_config", "config"},
      {"set_config_missing", "set_config", "config"},
      {"set_config_bad_days", "set_config", "config"},
  };
  for (auto [call, command, key] : cases)
    EXPECT_THAT(rejection(at(call)),
                StartsWith(std::string("invalid argument \"") + key + "\" for command " + command + ": "))
        << call;
  EXPECT_THAT(rejection(at("recommend_model_missing")), ::testing::EndsWith(": missing"));
}

TEST_F(HarnessTest, ReadingCommandsAnswerWithTheirRecords) {
  const json& config = at("config")["value"];
  EXPECT_EQ(config["app"]["onboardingComplete"], true);
  EXPECT_EQ(config["stt"]["activeModel"], "base.en-q5");
  const json& models = at("list_models")["value"];
  ASSERT_TRUE(models.is_array() && models.size() > 2) << models.dump();
  EXPECT_TRUE(models[0].contains("id")) << models[0].dump();
  EXPECT_TRUE(at("get_hardware_tier")["value"].is_object()) << at("get_hardware_tier").dump();
  EXPECT_EQ(at("supported_languages")["value"].size(), 24u);
  const json& recommended = at("recommend_model");
  ASSERT_EQ(recommended["ok"], true) << recommended.dump();
  EXPECT_TRUE(std::any_of(models.begin(), models.end(), [&](const json& m) { return m["id"] == recommended["value"]["id"]; }));
  EXPECT_TRUE(at("get_hotkey_status")["value"].is_object()) << at("get_hotkey_status").dump();
  EXPECT_TRUE(at("get_permissions")["value"].is_object()) << at("get_permissions").dump();
  EXPECT_TRUE(at("request_mic_permission")["value"].is_object()) << at("request_mic_permission").dump();
}

TEST_F(HarnessTest, SpeechReadinessFollowsThePrewarm) {
  // Asked while the prewarm waits for the held-back server, then polled once it may start.
  expect_ok(at("stt_held"), false);
  expect_ok(at("stt_ready"), true);
  expect_ok(at("get_stt_ready"), true);
}

TEST_F(HarnessTest, HistoryCommandsReadTheirLimitsAndIds) {
  EXPECT_EQ(at("list_history")["value"].size(), 50u) << "the default limit";
  EXPECT_EQ(at("list_history_null")["value"].size(), 50u) << "null is absent";
  expect_ok(at("list_history_zero"), json::array());
  EXPECT_EQ(at("list_history_max_u32")["value"].size(), 60u);
  const json& found = at("list_history_query")["value"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["rawTranscript"], "row 7 raw");
  expect_ok(at("delete_history_unknown"), 0);
  expect_ok(at("delete_history_null"), 60);
  expect_ok(at("delete_history_empty"), 3);
}

TEST_F(HarnessTest, ReinjectingReadsTheRowAndItsFlag) {
  expect_ok(at("reinject_history"), nullptr);
  expect_ok(at("reinject_history_raw"), nullptr);
  EXPECT_EQ(rejection(at("reinject_history_unknown")), "history item 999999 not found");
}

TEST_F(HarnessTest, HotkeyCommandsValidateAndAnnounce) {
  expect_ok(at("validate_hotkey"), nullptr);
  EXPECT_EQ(rejection(at("validate_hotkey_bare")), "hotkey \"K\" needs at least one modifier (Ctrl/Alt/Shift/Cmd)");
  expect_ok(at("suspend_hotkeys"), nullptr);
  expect_ok(at("resume_hotkeys"), nullptr);
  const json& heard = at("resume_hotkeys")["events"];
  ASSERT_EQ(heard.size(), 1u) << heard.dump();
  EXPECT_EQ(heard[0]["event"], "hotkeys:status");
  EXPECT_TRUE(heard[0]["payload"].is_object()) << heard.dump();
}

TEST_F(HarnessTest, CommandsWithOutsideEffectsGiveTheirTextsHere) {
  EXPECT_EQ(rejection(at("open_permission_pane")), "unknown permission pane \"nowhere\"");
  EXPECT_TRUE(at("request_permission")["value"].is_object()) << at("request_permission").dump();
  EXPECT_EQ(rejection(at("request_permission_unknown")), "unknown permission \"nowhere\"");
  EXPECT_EQ(rejection(at("download_model")), "unknown model id \"no-such-model\"");
  expect_ok(at("get_ollama_status"), json({{"reachable", false}, {"models", json::array()}}));
  EXPECT_THAT(rejection(at("pull_ollama_model")), StartsWith("cannot reach Ollama: "));
  expect_ok(at("frontend_painted"), nullptr);
  // The test program's update endpoint is a loopback port nobody listens on.
  EXPECT_THAT(rejection(at("check_for_update")), Not(IsEmpty()));
  EXPECT_THAT(rejection(at("install_update")), Not(IsEmpty()));
}

TEST_F(HarnessTest, ListeningCommandsRunOnTheRuntimeAndAnswer) {
  for (const char* call : {"start_listening", "cancel_listening", "stop_listening"}) expect_ok(at(call), nullptr);
}

TEST_F(HarnessTest, ModelSelectionKeepsToTheCatalogue) {
  EXPECT_EQ(rejection(at("delete_model_active")), "cannot delete the active model; select another model first");
  expect_ok(at("delete_model"), nullptr);
  EXPECT_EQ(run_->facts()["model_file_removed"], true);
  EXPECT_EQ(rejection(at("delete_model_unknown")), "unknown model id \"no-such-model\"");
  EXPECT_EQ(rejection(at("select_model_unknown")), "unknown model id \"no-such-model\"");
  EXPECT_EQ(at("config_after_unknown")["value"], at("config")["value"]);
  expect_ok(at("select_model"), nullptr);
  const json& selected = at("config_selected")["value"]["stt"]["activeModel"];
  EXPECT_NE(selected, "base.en-q5");
  EXPECT_EQ(at("config_after_set")["value"]["stt"]["activeModel"], selected);
}

TEST_F(HarnessTest, SetConfigClampsTheDaysAndKeepsTheActiveModel) {
  EXPECT_EQ(at("set_config_days_0")["value"]["history"]["retentionDays"], 1);
  EXPECT_EQ(at("set_config_days_400")["value"]["history"]["retentionDays"], 365);
  const json& kept = at("set_config_model")["value"];
  EXPECT_EQ(kept["stt"]["activeModel"], at("config_selected")["value"]["stt"]["activeModel"]);
  EXPECT_EQ(kept["history"]["retentionDays"], 365);
  // A changed hotkey mode re-registers before the call answers.
  const json& mode = at("set_config_mode");
  ASSERT_EQ(mode["ok"], true) << mode.dump();
  EXPECT_NE(mode["value"]["hotkeys"]["mode"], kept["hotkeys"]["mode"]);
  ASSERT_EQ(mode["events"].size(), 1u) << mode.dump();
  EXPECT_EQ(mode["events"][0]["event"], "hotkeys:status");
  EXPECT_EQ(at("config_after_set")["value"], mode["value"]);
}

TEST_F(HarnessTest, AnUnchangedRecordIsRewrittenWithoutEffects) {
  const json& unchanged = at("set_config_unchanged");
  expect_ok(unchanged, at("config_before_unchanged")["value"]);
  EXPECT_EQ(unchanged["events"], json::array());
  EXPECT_EQ(run_->facts()["rewritten"], true);
}

TEST_F(HarnessTest, AnUnwritableSettingsFolderFailsTheSavesDifferently) {
  const json& before = at("config_before_unwritable")["value"];
  EXPECT_THAT(rejection(at("set_config_unwritable")), StartsWith("config io error: "));
  EXPECT_EQ(at("config_after_failed_set")["value"], before);
  EXPECT_THAT(rejection(at("select_model_unwritable")), StartsWith("config io error: "));
  const json& after = at("config_after_failed_select")["value"];
  EXPECT_NE(after["stt"]["activeModel"], before["stt"]["activeModel"]) << "kept in memory";
  EXPECT_EQ(after["history"], before["history"]);
}

TEST_F(HarnessTest, PagesOfOtherOriginsAreNotHeard) {
  for (const char* kind : {"http", "file"}) {
    const json& page = run_->facts()[kind];
    EXPECT_EQ(page["posted"], true) << kind << ": " << page.dump();
    EXPECT_EQ(page["replies"], json::array()) << kind;
  }
  EXPECT_EQ(run_->facts()["foreign_file_unchanged"], true);
  EXPECT_NE(at("config_after_foreign")["value"]["history"]["retentionDays"], 5);
  EXPECT_EQ(at("config_after_foreign")["value"], at("config_after_failed_select")["value"]);
}

}  // namespace
}  // namespace tw::shell::testing
