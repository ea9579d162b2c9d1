#include "languages/languages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/env.h"

namespace tw::languages {
namespace {

TEST(Languages, TableAnswerKeepsOrderAndKeys) {
  auto all = to_json();
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 24u);
  EXPECT_EQ(all.front()["code"], "en");
  EXPECT_EQ(all.back()["code"], "th");
  // Key order is part of the answer the pages receive.
  EXPECT_EQ(all[1].dump(), R"({"code":"no","englishName":"Norwegian","nativeName":"Norsk"})");
  for (const auto& row : all) ASSERT_EQ(row.size(), 3u);
}

TEST(Languages, NativeNamesArriveAsUtf8Unchanged) {
  // The bytes are spelled out so that an encoding slip in the table cannot hide.
  EXPECT_EQ(to_json()[12].dump(), "{\"code\":\"cs\",\"englishName\":\"Czech\","
                                  "\"nativeName\":\"\xC4\x8C" "e\xC5\xA1tina\"}");
  EXPECT_EQ(to_json()[20]["nativeName"], "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  for (const auto& l : LANGUAGES) EXPECT_TRUE(valid_utf8(l.native_name)) << l.code;
}

TEST(Languages, CodesAreUniqueLowercasePairsWithNorwegianOnce) {
  std::set<std::string> codes;
  int norwegian = 0;
  for (const auto& l : LANGUAGES) {
    ASSERT_EQ(l.code.size(), 2u);
    for (char c : l.code) EXPECT_TRUE(c >= 'a' && c <= 'z') << l.code;
    codes.insert(std::string(l.code));
    if (l.english_name == "Norwegian") ++norwegian;
  }
  EXPECT_EQ(codes.size(), 24u);
  EXPECT_EQ(norwegian, 1);
  EXPECT_EQ(LANGUAGES[1].code, "no");
}

}  // namespace
}  // namespace tw::languages
