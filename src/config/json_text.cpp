#include "config/json_text.h"

#include <cstdint>

namespace tw::config::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i` (at least 2 bytes), or 0 when none
// starts there. Overlong forms, surrogates and values past U+10FFFF are not valid.
std::size_t multibyte_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t len = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF)
    return 0;
  return len;
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

// Copies `s` to `out`, handing ASCII bytes to `ascii` and replacing invalid bytes.
template <class Ascii>
void copy_utf8(std::string& out, std::string_view s, Ascii ascii) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ascii(c);
      ++i;
    } else if (std::size_t len = multibyte_length(s, i)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  copy_utf8(out, s, [&](unsigned char c) {
    if (c < 0x20 || c == '"' || c == '\\') {
      append_escape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  });
  out.push_back('"');
}

std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  copy_utf8(out, s, [&](unsigned char c) { out.push_back(static_cast<char>(c)); });
  return out;
}

}  // namespace tw::config::text
