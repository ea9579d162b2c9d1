#include "rules/rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tw::rules {
namespace {

using config::CleanupIntensity;
constexpr auto kNone = CleanupIntensity::None;
constexpr auto kLight = CleanupIntensity::Light;
constexpr auto kMedium = CleanupIntensity::Medium;
constexpr auto kHigh = CleanupIntensity::High;

struct FormatCase {
  const char* in;
  CleanupIntensity intensity;
  const char* language;
  const char* out;
};

void expect_formats(std::span<const FormatCase> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(rule_format_lang(c.in, c.intensity, c.language), c.out)
        << c.in << " / " << static_cast<int>(c.intensity) << " / " << c.language;
}

TEST(RuleFormatLang, DocumentedExamples) {
  const FormatCase cases[] = {
      // English word pass.
      {"um so I think we should uh go", kMedium, "en", "I think we should go."},
      {"So, um, I think it's fine", kMedium, "en", "I think it's fine."},
      {"I mean it", kMedium, "en", "It."},
      {"do you know what I mean", kMedium, "en", "Do you know what I mean."},
      {"I know you know", kMedium, "en", "I know."},
      {"it's kind of cold", kMedium, "en", "It's cold."},
      {"what kind of day is it", kMedium, "en", "What kind of day is it."},
      {"Kind of cold today", kMedium, "en", "Cold today."},
      {"you know, it works", kMedium, "en", "It works."},
      {"I, mean it", kMedium, "en", "I, mean it."},
      {"it was like really good", kMedium, "en", "It was really good."},
      {"I like it", kMedium, "en", "I like it."},
      {"like I said", kMedium, "en", "Like I said."},
      {"Okay.", kMedium, "en", ""},
      {"um uh", kMedium, "en", ""},
      {"so so", kMedium, "en", "So."},
      {"sort of", kMedium, "en", ""},
      {"um so I think we should uh go", kMedium, "de", "Um so I think we should uh go."},
      {"um so I think we should uh go", kMedium, "", "Um so I think we should uh go."},
      {"um so I think we should uh go", kMedium, "English", "I think we should go."},
      // Light, any language.
      {"hello   world", kLight, "en", "Hello world."},
      {"hello , world .how are you", kLight, "en", "Hello, world.how are you."},
      {"end.Next one", kLight, "de", "End. Next one."},
      {"e.g.The point", kLight, "en", "E.g.The point."},
      {"hello!World", kLight, "", "Hello! World."},
      {"hello!world", kLight, "", "Hello!world."},
      {"ok,then;fine:yes", kLight, "fr", "Ok, then; fine: yes."},
      {"3,000 people", kLight, "en", "3,000 people."},
      {"i'M sure I'LL go on FRIDAY", kLight, "en", "I'm sure I'll go on Friday."},
      {"wait ... what", kLight, "en", "Wait... What."},
      {"Is it done?", kLight, "en", "Is it done?"},
      {"hello,", kLight, "en", "Hello,."},
      {"...", kLight, "en", "..."},
      {"\xC2\xBFqu\xC3\xA9 tal", kLight, "es", "\xC2\xBFQu\xC3\xA9 tal."},  // ¿qué
      // None: only the ends are trimmed.
      {"  spaced   out  ", kNone, "en", "spaced   out"},
  };
  expect_formats(cases);
}

TEST(RuleFormatLang, HighIsMediumAndBlankIsEmptyAtEveryIntensity) {
  for (const char* in : {"um so I think we should uh go", "so you know I mean"})
    EXPECT_EQ(rule_format_lang(in, kHigh, "en"), rule_format_lang(in, kMedium, "en")) << in;
  for (auto intensity : {kNone, kLight, kMedium, kHigh})
    for (const char* blank : {"", "   ", "\xE3\x80\x80\t\xC2\xA0\n"})  // U+3000, U+00A0
      EXPECT_EQ(rule_format_lang(blank, intensity, "en"), "") << static_cast<int>(intensity);
}

TEST(RuleFormatLang, WordPassDetails) {
  const FormatCase cases[] = {
      // Unicode white space separates words; the joined text has single spaces.
      {"um\xE3\x80\x80hello\xC2\xA0there", kMedium, "en", "Hello there."},
      // Only kept words count as the previous word: of a pair and of "like".
      {"um you know it", kMedium, "en", "It."},
      {"and like like", kMedium, "en", "And."},
      // The second word of a pair goes with its punctuation; a closed first word keeps it.
      {"well sort of. fine", kMedium, "en", "Fine."},
      {"sort. of fine", kMedium, "en", "Sort. Of fine."},
      // A protected pair is kept; "like" after a dropped "um" looks at "thing".
      {"what sort of thing um like", kMedium, "en-US", "What sort of thing like."},
      {"Basically UM, it's \xE2\x80\x9C" "fine\xE2\x80\x9D", kMedium, " EN ",
       "It's \xE2\x80\x9C" "fine\xE2\x80\x9D."},
  };
  expect_formats(cases);
}

TEST(PunctuationPass, UnicodeClasses) {
  const std::pair<const char*, const char*> cases[] = {
      // Full upper-case mapping of the first letter only, also when it grows.
      {"\xC3\x9F" "ig", "SSig."},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA0 paris. \xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9 \xC3\xA0 paris. \xC3\x89t\xC3\xA9."},
      // Non-ASCII upper case opens up a sentence mark; U+2019 is no word character.
      {"fin.\xC3\x89t\xC3\xA9", "Fin. \xC3\x89t\xC3\xA9."},
      {"x\xE2\x80\x99.Next", "X\xE2\x80\x99.Next."},
      // Numbers of every kind count as word characters: Ⅻ (Nl) and ² (No).
      {"\xE2\x85\xAB" "2.Next", "\xE2\x85\xAB" "2. Next."},
      {"x\xC2\xB2.Next", "X\xC2\xB2. Next."},
      // Ill-formed bytes are kept and belong to no class.
      {"a\xFF.Next. \xFFhi", "A\xFF.Next. \xFFHi."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(punctuation_pass(in), out) << in;
}

TEST(SplitWord, PrefixCoreSuffix) {
  struct Case {
    const char* word;
    const char* prefix;
    const char* core;
    const char* suffix;
  };
  const Case cases[] = {
      {"(i.e.)", "(", "i.e", ".)"},
      {"\"it's\",", "\"", "it's", "\","},
      {"'tis", "", "'tis", ""},
      {"...", "...", "", ""},
      {"", "", "", ""},
      {"\xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D", "\xE2\x80\x9C", "caf\xC3\xA9", "\xE2\x80\x9D"},
  };
  for (const auto& c : cases) {
    WordParts p = split_word(c.word);
    EXPECT_EQ(p.prefix, c.prefix) << c.word;
    EXPECT_EQ(p.core, c.core) << c.word;
    EXPECT_EQ(p.suffix, c.suffix) << c.word;
  }
}

TEST(NormalizeWord, AlphanumericsLowerCased) {
  const std::pair<const char*, const char*> cases[] = {
      {"Um,", "um"}, {"UM", "um"}, {"it's", "its"}, {"\xC3\x89T\xC3\x89!", "\xC3\xA9t\xC3\xA9"},
      {"3,000", "3000"}, {"...", ""}, {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_word(in), out) << in;
}

TEST(RuleFormatLang, ThreadsShareNothingButTheirArguments) {
  const std::string in = "um \xC3\x89T\xC3\x89 ok,then i'M going on FRIDAY you know";
  const std::string expected = rule_format_lang(in, kHigh, "en");
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (rule_format_lang(in, kHigh, "en") != expected) ++mismatches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(expected, "\xC3\x89T\xC3\x89 ok, then I'm going on Friday.");
}

TEST(IsEnglish, CodesAndNames) {
  for (const char* yes : {"en", "EN", "en-US", "English", " \xC2\xA0" "eN\t"})
    EXPECT_TRUE(is_english(yes)) << yes;
  for (const char* no : {"", "e", "de", " e n", "\xC3\xA9n", "  "})
    EXPECT_FALSE(is_english(no)) << no;
}

}  // namespace
}  // namespace tw::rules
