#include "rules/chars.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tw::rules::chars {

Char next(std::string_view s, std::size_t at) {
  auto i = static_cast<std::int32_t>(at);
  UChar32 cp;
  U8_NEXT(s.data(), i, static_cast<std::int32_t>(s.size()), cp);
  return {at, static_cast<std::size_t>(i), cp};
}

Char prev(std::string_view s, std::size_t end) {
  auto i = static_cast<std::int32_t>(end);
  UChar32 cp;
  U8_PREV(s.data(), 0, i, cp);
  return {static_cast<std::size_t>(i), end, cp};
}

bool is_space(std::int32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(cp);
}

bool is_alnum(std::int32_t cp) {
  if (cp < 0) return false;
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || is_alpha(cp);
  auto type = u_charType(cp);
  return u_isUAlphabetic(cp) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
         type == U_OTHER_NUMBER;
}

bool is_word(std::int32_t cp) { return cp == '\'' || is_alnum(cp); }

bool is_alpha(std::int32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  return u_isUAlphabetic(cp);
}

bool is_upper(std::int32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return u_isUAlphabetic(cp) && u_isUUppercase(cp);
}

bool is_sentence_mark(std::int32_t cp) { return cp == '.' || cp == '!' || cp == '?'; }

bool is_clause_mark(std::int32_t cp) { return cp == ',' || cp == ':' || cp == ';'; }

std::vector<std::string_view> split_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < s.size();) {
    Char c = next(s, at);
    if (is_space(c.cp)) {
      if (at > start) out.push_back(s.substr(start, at - start));
      start = c.end;
    }
    at = c.end;
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

}  // namespace tw::rules::chars
