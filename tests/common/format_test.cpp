#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace tw {
namespace {

TEST(Format, ReplacesPlaceholdersInOrder) {
  std::string s = "text";
  std::string_view sv = "view";
  EXPECT_EQ(format("size mismatch for {}: got {} bytes, expected {}", "small-q5", std::uint64_t{41},
                   std::uint64_t{18446744073709551615ull}),
            "size mismatch for small-q5: got 41 bytes, expected 18446744073709551615");
  EXPECT_EQ(format("{}|{}|{}|{}|{}", s, sv, 'c', true, -7), "text|view|c|true|-7");
  EXPECT_EQ(format("staged to {}", std::filesystem::path("/a/b.bin")), "staged to /a/b.bin");
  EXPECT_EQ(format("{}{}", 1, 2), "12");
}

TEST(Format, SurplusPlaceholdersStayAndSurplusArgumentsAreIgnored) {
  EXPECT_EQ(format("a {} b {}", 1), "a 1 b {}");
  EXPECT_EQ(format("a {}", 1, 2, 3), "a 1");
  // An argument that itself contains "{}" is not expanded again.
  EXPECT_EQ(format("{} and {}", "{}", "x"), "{} and x");
  EXPECT_EQ(format("{", 1), "{");
}

TEST(Format, FormatSpecificationsOfTheLibrary) {
  // The escaped form: quotes and backslashes escaped, the text in double quotes.
  EXPECT_EQ(format("start_app={:?}", std::string("a\"b\\c")), R"(start_app="a\"b\\c")");
  EXPECT_EQ(format("{:?}", std::filesystem::path("/a \"b\"")), R"("/a \"b\"")");
  EXPECT_EQ(format("{:>4}|{:.2f}|{:x}", 7, 0.125f, 255), "   7|0.12|ff");
  EXPECT_EQ(format("{{}} {}", 1), "{} 1");
  // A lenient pattern still renders each argument in the library's own form.
  EXPECT_EQ(format("{} {}", 1.5), "1.5 {}");
}

}  // namespace
}  // namespace tw
