// The command table's argument readers, with bodies that only record what reached them:
// every rejection comes before the body, every good call reaches its own body with the
// arguments read.

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/commands_recording.h"

namespace tw::run {
namespace {

using nlohmann::json;

CommandResult run(RecordingBodies& bodies, std::string_view name, const json& args) {
  const Command* command = find_command(name);
  if (command == nullptr) return fail("no such command");
  return command->run(bodies, args);
}

std::string bad(std::string_view key, std::string_view command, std::string_view what) {
  return "invalid argument \"" + std::string(key) + "\" for command " + std::string(command) + ": " +
         std::string(what);
}

TEST(CommandArgs, MissingAndMistypedArgumentsRejectTheCallBeforeItsBody) {
  struct Case {
    const char* command;
    json args;
    std::string text;
  };
  const std::string u32 = "expected an integer from 0 to 4294967295";
  const std::string i64 = "expected a 64-bit integer";
  const Case cases[] = {
      {"set_config", json::object(), bad("config", "set_config", "missing")},
      {"select_model", json::object(), bad("id", "select_model", "missing")},
      {"select_model", {{"id", nullptr}}, bad("id", "select_model", "expected a string")},
      {"delete_model", {{"id", 5}}, bad("id", "delete_model", "expected a string")},
      {"download_model", {{"ID", "tiny"}}, bad("id", "download_model", "missing")},
      {"recommend_model", {{"language", true}}, bad("language", "recommend_model", "expected a string")},
      {"list_history", {{"limit", -1}}, bad("limit", "list_history", u32)},
      {"list_history", {{"limit", 2.5}}, bad("limit", "list_history", u32)},
      {"list_history", {{"limit", 2.0}}, bad("limit", "list_history", u32)},
      {"list_history", {{"limit", 4294967296u}}, bad("limit", "list_history", u32)},
      {"list_history", {{"limit", "5"}}, bad("limit", "list_history", u32)},
      {"list_history", {{"query", 3}}, bad("query", "list_history", "expected a string")},
      {"delete_history", {{"id", "1"}}, bad("id", "delete_history", i64)},
      {"delete_history", {{"id", 1.5}}, bad("id", "delete_history", i64)},
      {"delete_history", {{"id", 9223372036854775808u}}, bad("id", "delete_history", i64)},
      {"delete_history", {{"id", 1e300}}, bad("id", "delete_history", i64)},
      {"validate_hotkey", json::object(), bad("binding", "validate_hotkey", "missing")},
      {"open_permission_pane", {{"which", json::array()}}, bad("which", "open_permission_pane", "expected a string")},
      {"request_permission", json::object(), bad("which", "request_permission", "missing")},
      {"reinject_history", json::object(), bad("id", "reinject_history", "missing")},
      {"reinject_history", {{"id", nullptr}}, bad("id", "reinject_history", i64)},
      {"reinject_history", {{"id", 18446744073709551615u}}, bad("id", "reinject_history", i64)},
      {"reinject_history", {{"id", 1}, {"useRaw", "yes"}}, bad("useRaw", "reinject_history", "expected a boolean")},
      {"pull_ollama_model", {{"model", json::object()}}, bad("model", "pull_ollama_model", "expected a string")},
      {"list_history", json::array(), "invalid arguments for command list_history: expected an object"},
      {"delete_history", nullptr, "invalid arguments for command delete_history: expected an object"},
      {"select_model", "tiny", "invalid arguments for command select_model: expected an object"},
  };
  for (const Case& c : cases) {
    RecordingBodies bodies;
    auto answer = run(bodies, c.command, c.args);
    ASSERT_FALSE(answer.has_value()) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.text) << c.args.dump();
    EXPECT_TRUE(bodies.calls.empty()) << c.command << " " << c.args.dump();
  }
}

TEST(CommandArgs, ASettingsRecordThatCannotBeReadIsRejectedWithTheReadersText) {
  RecordingBodies bodies;
  auto answer = run(bodies, "set_config", {{"config", {{"history", {{"retentionDays", -3}}}}}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with(bad("config", "set_config", ""))) << answer.error();
  EXPECT_GT(answer.error().size(), bad("config", "set_config", "").size());
  EXPECT_TRUE(bodies.calls.empty());
}

TEST(CommandArgs, HistoryArgumentsTakeTheirDefaultsWhenAbsentOrNull) {
  struct Case {
    json args;
    std::optional<std::string> query;
    std::uint32_t limit;
  };
  const Case cases[] = {
      {json::object(), std::nullopt, 50},
      {{{"query", nullptr}, {"limit", nullptr}}, std::nullopt, 50},
      {{{"limit", 0}}, std::nullopt, 0},
      {{{"limit", 4294967295u}, {"query", " hi "}}, " hi ", std::numeric_limits<std::uint32_t>::max()},
      {{{"query", ""}, {"extra", true}}, "", 50},
  };
  for (const Case& c : cases) {
    RecordingBodies bodies;
    ASSERT_TRUE(run(bodies, "list_history", c.args)) << c.args.dump();
    ASSERT_EQ(bodies.calls.size(), 1u);
    const auto& read = std::get<HistoryListArgs>(bodies.calls[0].args);
    EXPECT_EQ(read.query, c.query) << c.args.dump();
    EXPECT_EQ(read.limit, c.limit) << c.args.dump();
  }

  struct IdCase {
    json args;
    std::optional<std::int64_t> id;
  };
  const IdCase ids[] = {
      {json::object(), std::nullopt},
      {{{"id", nullptr}}, std::nullopt},
      {{{"id", -5}}, -5},
      {{{"id", 9223372036854775807}}, std::numeric_limits<std::int64_t>::max()},
      {{{"id", -9223372036854775807 - 1}}, std::numeric_limits<std::int64_t>::min()},
  };
  for (const IdCase& c : ids) {
    RecordingBodies bodies;
    ASSERT_TRUE(run(bodies, "delete_history", c.args)) << c.args.dump();
    EXPECT_EQ(std::get<HistoryDeleteArgs>(bodies.calls.at(0).args).id, c.id) << c.args.dump();
  }
}

TEST(CommandArgs, ReinjectReadsItsIdAndTheOptionalRawChoice) {
  struct Case {
    json args;
    std::optional<bool> use_raw;
  };
  for (const Case& c : {Case{{{"id", 7}}, std::nullopt}, Case{{{"id", 7}, {"useRaw", nullptr}}, std::nullopt},
                        Case{{{"id", 7}, {"useRaw", true}}, true}, Case{{{"id", 7}, {"useRaw", false}}, false}}) {
    RecordingBodies bodies;
    ASSERT_TRUE(run(bodies, "reinject_history", c.args)) << c.args.dump();
    const auto& read = std::get<ReinjectArgs>(bodies.calls.at(0).args);
    EXPECT_EQ(read.id, 7);
    EXPECT_EQ(read.use_raw, c.use_raw) << c.args.dump();
  }
}

// Good arguments for every command: each call reaches the body of its own name and no other.
TEST(CommandArgs, EveryCommandReachesItsOwnBody) {
  const json good = {{"id", "tiny"},        {"language", "en"}, {"binding", "Ctrl+Shift+Space"},
                     {"which", "mic"},       {"model", "llama3"}, {"config", json::object()}};
  ASSERT_EQ(commands().size(), 30u);
  for (const Command& command : commands()) {
    RecordingBodies bodies;
    json args = good;
    if (command.name == "reinject_history" || command.name == "delete_history") args["id"] = 3;
    auto answer = command.run(bodies, args);
    ASSERT_TRUE(answer.has_value()) << command.name << ": " << answer.error();
    EXPECT_EQ(*answer, nullptr);
    ASSERT_EQ(bodies.calls.size(), 1u) << command.name;
    EXPECT_EQ(bodies.calls[0].body, command.name);
  }
}

TEST(CommandArgs, CommandsWithoutArgumentsDoNotLookAtThem) {
  for (const Command& command : commands()) {
    RecordingBodies probe;
    (void)command.run(probe, json::object());
    if (probe.calls.empty() || !std::holds_alternative<NoArgs>(probe.calls[0].args)) continue;
    for (const json& args : {json(nullptr), json::array({1}), json("x"), json{{"id", 3.5}}}) {
      RecordingBodies bodies;
      EXPECT_TRUE(command.run(bodies, args)) << command.name << " " << args.dump();
      EXPECT_EQ(bodies.calls.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace tw::run
