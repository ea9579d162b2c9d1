// Versions: what is read, what is refused, and precedence as semantic versioning orders it.

#include <gtest/gtest.h>

#include "update/version.h"

namespace tw::update {
namespace {

Version must_parse(std::string_view text) {
  auto v = parse_version(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
  return v ? *v : Version{};
}

TEST(Version, ReadsEveryPart) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> prerelease, build;
  };
  const Case cases[] = {
      {"0.1.11", 0, 1, 11, {}, {}},
      {"v2.0.0", 2, 0, 0, {}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+001", 1, 0, 0, {}, {"001"}},  // leading zeros are fine in build metadata
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const Version v = must_parse(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
    EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    EXPECT_EQ(v.build, c.build) << c.text;
  }
}

TEST(Version, RefusesWhatIsNotSemantic) {
  for (const char* text : {"", "v", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-01",
                           "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", "1.2.3+ä",
                           " 1.2.3", "1.2.3 ", "V1.2.3", "vv1.2.3", "-1.2.3", "1.-2.3", "+1.2.3",
                           "1.2.x", "18446744073709551616.0.0", "1.2.3-beta+exp+more"}) {
    auto v = parse_version(text);
    EXPECT_FALSE(v) << '"' << text << '"';
    if (!v) {
      EXPECT_NE(v.error().find("is not a semantic version"), std::string::npos);
    }
  }
}

TEST(Version, PrecedenceFollowsSemanticVersioning) {
  // Each strictly below the next: the ordering example of the standard, then the numbers.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                             "1.0.1-0", "1.0.1-9", "1.0.1-10", "1.0.1-99999999999999999999999",
                             "1.0.1-A", "1.0.1-a", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
  const size_t n = std::size(ascending);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const int c = compare(must_parse(ascending[i]), must_parse(ascending[j]));
      EXPECT_EQ(c < 0, i < j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(c == 0, i == j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(is_newer(must_parse(ascending[i]), must_parse(ascending[j])), i > j);
    }
}

TEST(Version, BuildMetadataAndPrefixDoNotCount) {
  const std::pair<const char*, const char*> same[] = {
      {"1.0.0+a", "1.0.0+b"}, {"v0.1.11", "0.1.11"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}};
  for (const auto& [a, b] : same) {
    EXPECT_EQ(compare(must_parse(a), must_parse(b)), 0) << a << " vs " << b;
    EXPECT_FALSE(is_newer(must_parse(a), must_parse(b)));
  }
}

}  // namespace
}  // namespace tw::update
