#include "common/env.h"

#include <gtest/gtest.h>

#include "fakes/scoped_env.h"

namespace tw {
namespace {

using tw::testing::ScopedEnv;

TEST(ValidUtf8, Table) {
  struct Case {
    std::string bytes;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {"", true, "empty"},
      {"plain ascii", true, "ascii"},
      {std::string("a\0b", 3), true, "embedded NUL"},
      {"Z\xC3\xBCrich", true, "2-byte"},
      {"\xE2\x82\xAC", true, "3-byte euro"},
      {"\xF0\x9F\x8E\xA4", true, "4-byte emoji"},
      {"\xED\x9F\xBF", true, "U+D7FF just below the surrogates"},
      {"\xEE\x80\x80", true, "U+E000 just above the surrogates"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
      {"\xC2\x80", true, "U+0080 smallest 2-byte"},
      {"\xE0\xA0\x80", true, "U+0800 smallest 3-byte"},
      {"\xF0\x90\x80\x80", true, "U+10000 smallest 4-byte"},
      {"\xC0\x80", false, "overlong NUL"},
      {"\xC1\xBF", false, "overlong 2-byte"},
      {"\xE0\x80\xAF", false, "overlong 3-byte slash"},
      {"\xE0\x9F\xBF", false, "overlong 3-byte top"},
      {"\xF0\x80\x80\x80", false, "overlong 4-byte"},
      {"\xF0\x8F\xBF\xBF", false, "overlong 4-byte top"},
      {"\xED\xA0\x80", false, "U+D800 high surrogate"},
      {"\xED\xBF\xBF", false, "U+DFFF low surrogate"},
      {"\xED\xA0\xBD\xED\xB8\x80", false, "surrogate pair (CESU-8)"},
      {"\xF4\x90\x80\x80", false, "U+110000"},
      {"\xF5\x80\x80\x80", false, "lead byte F5"},
      {"\xF8\x88\x80\x80\x80", false, "5-byte form"},
      {"\xFF", false, "FF"},
      {"\x80", false, "lone continuation"},
      {"a\xC3", false, "truncated 2-byte at end"},
      {"\xE2\x82", false, "truncated 3-byte"},
      {"\xE2\x82x", false, "bad continuation"},
      {"\xF0\x9F\x8E", false, "truncated 4-byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.valid) << c.what;
}

TEST(EnvVar, SetMeansPresentWithValidUtf8) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> seen;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"/home/ä", "/home/ä"},
      {"bad\xFF", std::nullopt},
      {"\xED\xA0\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env("TW_ENV_TEST_VAR", c.value);
    EXPECT_EQ(env_var("TW_ENV_TEST_VAR"), c.seen) << c.value.value_or("<unset>");
    EXPECT_EQ(env_set("TW_ENV_TEST_VAR"), c.seen.has_value());
  }
}

}  // namespace
}  // namespace tw
