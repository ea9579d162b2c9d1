#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cleanup/pull.h"

namespace tw::cleanup {
namespace {

struct LineCase {
  std::string line;
  std::optional<PullProgress> expected;
};

TEST(ParsePullLine, Table) {
  using P = PullProgress;
  const std::vector<LineCase> cases = {
      {R"({"status":"pulling abc","total":10,"completed":4})", P{"pulling abc", 10, 4, false}},
      {R"({"status":"pulling manifest"})", P{"pulling manifest", std::nullopt, std::nullopt, false}},
      {R"({"status":"success"})", P{"success", std::nullopt, std::nullopt, true}},
      {R"({"status":"Success"})", P{"Success", std::nullopt, std::nullopt, false}},
      {R"({"status":"x","total":-1,"completed":1.5})", P{"x", std::nullopt, std::nullopt, false}},
      {R"({"status":"x","total":"10","completed":null})", P{"x", std::nullopt, std::nullopt, false}},
      {R"({"status":"x","total":18446744073709551615,"completed":0})",
       P{"x", 18446744073709551615ull, 0, false}},
      {R"({"status":"x","total":18446744073709551616})", P{"x", std::nullopt, std::nullopt, false}},
      {R"({"status":"x","total":1e2})", P{"x", std::nullopt, std::nullopt, false}},
      {R"({"status":"x","error":{"code":1}})", std::nullopt},
      {R"({"status":"x","error":null})", std::nullopt},
      {R"({"status":3})", std::nullopt},
      {R"({"total":3})", std::nullopt},
      {R"(["status","x"])", std::nullopt},
      {R"("success")", std::nullopt},
      {R"({"status":"x")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pull_line(c.line), c.expected) << c.line;
}

TEST(ParsePullLine, JsonFormHasSortedKeysAndNulls) {
  EXPECT_EQ(to_json(PullProgress{"pulling", 10, std::nullopt, false}).dump(),
            R"({"completed":null,"done":false,"status":"pulling","total":10})");
  EXPECT_EQ(to_json(PullProgress{"success", std::nullopt, 7, true}).dump(),
            R"({"completed":7,"done":true,"status":"success","total":null})");
}

}  // namespace
}  // namespace tw::cleanup
