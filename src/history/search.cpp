#include "history/search.h"

#include <cstdint>

namespace tw::history::detail {

namespace {
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Every White_Space character lies below U+10000, so sequences of one to three bytes do.
// Gives the code point of the well-formed sequence s[0..len), or an impossible value.
char32_t decode(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  auto cont = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && b(0) >= 0xC2 && b(0) < 0xE0 && cont(1)) {
    return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    char32_t c = (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (c >= 0x800) return c;
  }
  return 0x110000;
}

std::size_t sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

// Length of the white-space character that starts `s`, or 0.
std::size_t leading_space(std::string_view s) {
  std::size_t len = sequence_length(static_cast<uint8_t>(s[0]));
  if (len > s.size()) return 0;
  return is_white_space(decode(s.substr(0, len))) ? len : 0;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    if ((static_cast<uint8_t>(tail[0]) & 0xC0) == 0x80) continue;
    return is_white_space(decode(tail)) ? len : 0;
  }
  return 0;
}
}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = leading_space(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t n = trailing_space(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string contains_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  out.push_back('%');
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

}  // namespace tw::history::detail

