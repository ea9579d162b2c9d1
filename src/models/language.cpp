#include <cstdint>
#include <string>
#include <string_view>

#include "models/catalogue.h"

namespace tw::models {

namespace {

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length; an invalid byte counts as one non-space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

// Where the last code point of `s` starts.
std::size_t last_start(std::string_view s) {
  std::size_t i = s.size() - 1;
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty()) {
    auto [cp, len] = decode_at(s, 0);
    if (!unicode_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t at = last_start(s);
    auto [cp, len] = decode_at(s, at);
    if (!unicode_space(cp) || at + len != s.size()) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

std::string normalize_language(std::string_view language) {
  std::string out(trim_space(language));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tw::models
