#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tw::text {
namespace {

const std::string r = "\xEF\xBF\xBD";

struct TrimCase {
  std::string in;
  std::string out;
};

TEST(TrimUnicode, WellFormedWhiteSpaceGoesAtBothEnds) {
  const TrimCase cases[] = {
      {"\xC2\xA0x\xC2\xA0", "x"},                  // U+00A0
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},          // U+3000
      {"\xE2\x80\xA8x\xE2\x80\xA8", "x"},          // U+2028
      {"\xC2\x85x\xC2\x85", "x"},                  // U+0085
      {" \xC2\xA0\xE3\x80\x80\t\n", ""},
      {" a \xC2\xA0 b\xFF" "c ", "a \xC2\xA0 b\xFF" "c"},  // the inside is kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(TrimUnicode, IllFormedBytesAreNeverWhiteSpace) {
  const TrimCase cases[] = {
      {"\x85x\xA0", "\x85x\xA0"},                  // bare continuation bytes of U+0085, U+00A0
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // overlong U+0020
      {"\xE0\x80\xA0x\xE0\x82\x85", "\xE0\x80\xA0x\xE0\x82\x85"},  // overlong U+0020, U+0085
      {"x\xC2 ", "x\xC2"},                         // not U+00A0: the lead byte stays
      {"\xE3\x80 \xE3\x80\x80", "\xE3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(TrimUnicode, EdgesOfTheText) {
  EXPECT_EQ(trim_unicode("\v\f\r x \x1C"), "x \x1C");  // U+001C is no White_Space
  EXPECT_EQ(trim_unicode("\xE1\x9A\x80x\xE2\x81\x9F\xE2\x80\xAF"), "x");
  EXPECT_EQ(trim_unicode("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space stays
  EXPECT_EQ(trim_unicode(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode(" \xE3\x80"), "\xE3\x80");  // truncated sequence
  EXPECT_EQ(trim_unicode("\x80\x80 "), "\x80\x80");
  EXPECT_EQ(trim_unicode("x\xF0\x9F\x98\x80 "), "x\xF0\x9F\x98\x80");
  EXPECT_EQ(trim_unicode(""), "");
  EXPECT_EQ(trim_unicode("\xC2\xA0\xE3\x80\x80 a b\t\n"), "a b");
  EXPECT_EQ(trim_unicode(" \t "), "");
}

TEST(TrimAscii, OnlyAsciiWhiteSpaceGoes) {
  const TrimCase cases[] = {
      {" \t\n\v\f\rx y\r\n", "x y"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {"\x1C x\x85", "\x1C x\x85"},
      {" ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ascii(c.in), c.out) << c.in;
}

TEST(LossyUtf8, ReplacesEachMaximalSubpartOnce) {
  const TrimCase cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"\xE0\x80\xAF", r + r + r},                 // overlong forms
      {"\xF0\x80\x80\xAF", r + r + r + r},
      {"\xC1\xBF", r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},         // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
      {"\xF0\x9F\x98x\x80", r + "x" + r},
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

TEST(LossyUtf8, ReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(lossy_utf8("plain \xE2\x82\xAC"), "plain \xE2\x82\xAC");
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a" + r + "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82x"), r + "x");            // truncated: one replacement
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), r);
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), r + r + r);       // a surrogate is no prefix
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), r + r);                // overlong
}

TEST(ToLowerFull, FullMappingWithContextAndNoLocale) {
  const TrimCase cases[] = {
      {"HeLLo World 42", "hello world 42"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                      // ÉTÉ
      {"\xC4\xB0", "i\xCC\x87"},                                      // İ: two code points
      {"I", "i"},                                                     // no Turkish dotless i
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                          // ΣΑ: not final
      {"\xE2\x85\xA0 \xF0\x90\x90\x80", "\xE2\x85\xB0 \xF0\x90\x90\xA8"},    // Ⅰ, Deseret 𐐀
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                    // ẞ
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(ToLowerFull, IllFormedBytesBecomeOneReplacementEach) {
  EXPECT_EQ(to_lower_full("A\xFF" "B"), "a" + r + "b");
  EXPECT_EQ(to_lower_full("\xE2\x82X"), r + "x");
  EXPECT_EQ(to_lower_full("\xC0\xAF"), r + r);
  EXPECT_EQ(to_lower_full(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(ToLowerFull, TextThatGrowsPastTheFirstBuffer) {
  // Each İ (2 bytes) becomes 3 bytes: more than the first guess of one and a half.
  std::string in, out;
  for (int i = 0; i < 1000; ++i) in += "\xC4\xB0", out += "i\xCC\x87";
  EXPECT_EQ(to_lower_full(in), out);
}

TEST(ToUpperFull, FullMappingMayGrow) {
  const TrimCase cases[] = {
      {"stra\xC3\x9F" "e", "STRASSE"},                  // ß
      {"\xEF\xAC\x81", "FI"},                           // ﬁ ligature
      {"i", "I"},                                       // no Turkish dotted İ
      {"\xC7\x86", "\xC7\x84"},                          // ǆ
      {"x\xFF", "X" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper_full(c.in), c.out) << c.in;
}

template <typename T>
struct NumberCase {
  const char* in;
  std::optional<T> out;
};

TEST(ParseDecimal, DigitsAfterAnOptionalSignAndNoOverflow) {
  constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
  const NumberCase<std::uint64_t> u64[] = {
      {"0", 0}, {"+7", 7}, {"007", 7}, {"18446744073709551615", kU64Max},
      {"18446744073709551616", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"+", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"-0", std::nullopt},
      {"++1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : u64) EXPECT_EQ(parse_decimal<std::uint64_t>(c.in), c.out) << c.in;

  const NumberCase<std::uint32_t> u32[] = {{"4294967295", 4294967295u}, {"4294967296", std::nullopt}};
  for (const auto& c : u32) EXPECT_EQ(parse_decimal<std::uint32_t>(c.in), c.out) << c.in;

  const NumberCase<std::int32_t> i32[] = {
      {"-1", -1}, {"+42", 42}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
      {"-", std::nullopt}, {"+-5", std::nullopt}, {"-+5", std::nullopt}, {"--5", std::nullopt},
  };
  for (const auto& c : i32) EXPECT_EQ(parse_decimal<std::int32_t>(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tw::text
