#pragma once
// Characters of UTF-8 text as the formatter sees them: code points with their byte range,
// and the Unicode classes its rules name. Ill-formed bytes belong to no class and are kept.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tw::rules::chars {

// One character: bytes [begin, end) of the text; `cp` is negative for ill-formed bytes.
struct Char {
  std::size_t begin;
  std::size_t end;
  std::int32_t cp;
};

// The character starting at byte `at` (< s.size()), or ending at byte `end` (> 0).
Char next(std::string_view s, std::size_t at);
Char prev(std::string_view s, std::size_t end);

// The Unicode White_Space property.
bool is_space(std::int32_t cp);
// Alphabetic, or the general category Nd, Nl or No.
bool is_alnum(std::int32_t cp);
// Alphanumeric or the ASCII apostrophe.
bool is_word(std::int32_t cp);
bool is_alpha(std::int32_t cp);
// An alphabetic character with the Uppercase property.
bool is_upper(std::int32_t cp);

bool is_sentence_mark(std::int32_t cp);
bool is_clause_mark(std::int32_t cp);
inline bool is_mark(std::int32_t cp) { return is_sentence_mark(cp) || is_clause_mark(cp); }

// The pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_space(std::string_view s);

}  // namespace tw::rules::chars
