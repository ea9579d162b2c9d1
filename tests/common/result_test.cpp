#include "common/result.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// The sanitizer and fuzzing builds (clang) compile against the stand-in for std::expected:
// every EXPECT_EQ on a Result there goes through its comparisons, so they must say what
// std::expected's say, or a wrong answer would pass in those builds alone.
TEST(ResultCompare, EqualOnlyWithTheSameValueOrTheSameFailure) {
  const Result<std::string> hello = std::string("hello");
  const Result<std::string> other = std::string("other");
  const Result<std::string> broken = fail("broken");
  const Result<std::string> torn = fail("torn");
  struct Case {
    const char* what;
    bool got;
    bool want;
  };
  const Case cases[] = {
      {"same value", hello == Result<std::string>(std::string("hello")), true},
      {"other value", hello == other, false},
      {"value against failure", hello == broken, false},
      {"failure against value", broken == hello, false},
      {"same failure", broken == Result<std::string>(fail("broken")), true},
      {"other failure", broken == torn, false},
      {"value against a plain value", hello == std::string("hello"), true},
      {"value against another plain value", hello == std::string("other"), false},
      {"failure against a plain value equal to its text", broken == std::string("broken"), false},
      {"plain value first", std::string("hello") == hello, true},
      {"failure against its Failure", broken == fail("broken"), true},
      {"failure against another Failure", broken == fail("torn"), false},
      {"value against a Failure of its text", hello == fail("hello"), false},
      {"value of another type", Result<int>(3) == Result<long>(3L), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ResultCompare, VoidResultsCompareByTheirFailure) {
  const Result<void> ok;
  const Result<void> broken = fail("broken");
  EXPECT_TRUE(ok == Result<void>());
  EXPECT_FALSE(ok == broken);
  EXPECT_TRUE(broken == Result<void>(fail("broken")));
  EXPECT_FALSE(broken == Result<void>(fail("torn")));
  EXPECT_TRUE(broken == fail("broken"));
  EXPECT_FALSE(ok == fail("broken"));
}

}  // namespace
}  // namespace tw
