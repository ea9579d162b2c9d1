#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/cleanup.h"

namespace tw::cleanup {
namespace {

struct ValidateCase {
  std::string input;
  std::string output;
  std::string reason;  // empty: accepted
};

TEST(ValidateOutput, Table) {
  const std::string long_input(40, 'x');
  const std::vector<ValidateCase> cases = {
      // Emptiness: only a blank input may come back empty.
      {"hello", "", "empty output for non-empty input"},
      {" \t\xE3\x80\x80 ", "", ""},  // ideographic space is white space too
      {"", "", ""},
      // Length in characters of the untrimmed input, rounded down: 4 -> 6, 3 -> 4, 1 -> 1.
      {"abcd", "123456", ""},
      {"abcd", "1234567", "output longer than 1.5x input"},
      {"abc", "1234", ""},
      {"abc", "12345", "output longer than 1.5x input"},
      {"a", "1", ""},
      {"a", "12", "output longer than 1.5x input"},
      {"abc\xC3\xA9" "d", "1234567", ""},         // 5 characters in 6 bytes
      {"abcde", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ""},  // 7 characters in 14 bytes
      {"  ab  ", "123456789", ""},                // surrounding spaces count
      // Tells, first match in table order, tested on the lower-cased output.
      {long_input, "Sure, here it is: hello", "conversational tell \"sure,\""},
      {long_input, "Sure! ```hello```", "conversational tell \"sure!\""},
      {long_input, "Hello, as an AI I think", "conversational tell \"as an ai\""},
      {long_input, "Cleaned Text: hello", "conversational tell \"cleaned text:\""},
      {long_input, "Sure thing", ""},
      {long_input, "HERE'S the plan", "conversational tell \"here's\""},
      {long_input, "Here is", "conversational tell \"here is\""},
      {long_input, "I THINK YOU MEANT this", "conversational tell \"i think you meant\""},
      {long_input, "so the cleaned version: is", "conversational tell \"cleaned version:\""},
      {long_input, "a ``` b", "conversational tell \"```\""},
      // The Kelvin sign lower-cases to "k" only under the full mapping.
      {long_input, "I THIN\xE2\x84\xAA YOU MEANT it", "conversational tell \"i think you meant\""},
      {long_input, "well, here is it", ""},  // "begins with" tells only at the start
  };
  for (const auto& c : cases) {
    auto r = validate_output(c.input, c.output);
    EXPECT_EQ(r ? std::string() : r.error(), c.reason) << c.input << " -> " << c.output;
  }
}

}  // namespace
}  // namespace tw::cleanup
