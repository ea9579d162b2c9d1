// The history search: trimming, plain-substring matching and ASCII-only case folding.

#include <gmock/gmock.h>

#include "fixture.h"
#include "history/search.h"

namespace tw::history::testing {
namespace {

using ::testing::ElementsAreArray;

struct SearchCase {
  const char* name;
  std::optional<std::string_view> query;
  std::vector<int> rows;  // indexes into the rows below, newest first
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// raw, cleaned; all inserted in the same second, so newest first means higher index first.
const std::pair<const char*, const char*> kRows[] = {
    {"50% off today", "Fifty percent off."},    // 0
    {"price 500 dollars", "Price: 500."},       // 1
    {"snake_case name", "snake_case name"},     // 2
    {"snakeXcase name", "snakeXcase name"},     // 3
    {"path C:\\temp\\file", "C:\\temp\\file"},  // 4
    {"hello world", "Hello world."},            // 5
    {"\xC3\xA9" "cole ouverte", "\xC3\xA9" "cole"},  // 6: "école"
    {"spoken words", "tidy result"},            // 7
};

const SearchCase kCases[] = {
    {"NoQueryListsAll", std::nullopt, {7, 6, 5, 4, 3, 2, 1, 0}},
    {"EmptyQueryListsAll", "", {7, 6, 5, 4, 3, 2, 1, 0}},
    {"SpacesOnlyListLikeNoQuery", "   \t\n", {7, 6, 5, 4, 3, 2, 1, 0}},
    {"UnicodeSpacesOnlyListLikeNoQuery", "\xC2\xA0\xE3\x80\x80\xE2\x80\x83", {7, 6, 5, 4, 3, 2, 1, 0}},
    {"SpacesAroundWordAreTrimmed", "  world  ", {5}},
    {"UnicodeSpacesAroundWordAreTrimmed",
     "\xC2\xA0\xE2\x80\x8A\xE3\x80\x80world\xE2\x80\xA8\xC2\x85", {5}},
    {"InnerSpaceStays", "hello world", {5}},
    {"PercentMatchesItself", "50%", {0}},
    {"DigitsFindBoth", "50", {1, 0}},
    {"LonePercentIsNoWildcard", "%", {0}},
    {"UnderscoreMatchesItself", "e_c", {2}},
    {"LoneUnderscoreIsNoWildcard", "_", {2}},
    {"BackslashMatchesItself", "C:\\temp", {4}},
    {"LoneBackslash", "\\", {4}},
    {"EscapedLookingTextIsLiteral", "\\%", {}},
    {"AsciiUpperFindsLower", "HELLO", {5}},
    {"NonAsciiUpperDoesNotFindLower", "\xC3\x89" "COLE", {}},
    {"NonAsciiExact", "\xC3\xA9" "cole", {6}},
    {"MatchesCleanedTextToo", "tidy", {7}},
    {"NoMatch", "zebra", {}},
};

class SearchTest : public StoreTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, FindsExactlyTheRows) {
  std::vector<int64_t> inserted;
  for (const auto& [raw, cleaned] : kRows) inserted.push_back(add(raw, cleaned));
  std::vector<int64_t> expected;
  for (int row : GetParam().rows) expected.push_back(inserted[row]);
  EXPECT_THAT(ids(GetParam().query), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, SearchHonoursLimitAndOrder) {
  int64_t a = add("note one");
  add("other");
  clock_.set(clock_.now() + 10);
  int64_t b = add("note two");
  int64_t c = add("NOTE three");
  EXPECT_THAT(ids("note", 2), ElementsAreArray({c, b}));
  EXPECT_THAT(ids("note"), ElementsAreArray({c, b, a}));
}

TEST(ContainsPattern, EscapesBackslashBeforeWildcards) {
  EXPECT_EQ(detail::contains_pattern("a\\%_b"), "%a\\\\\\%\\_b%");
}

}  // namespace
}  // namespace tw::history::testing
