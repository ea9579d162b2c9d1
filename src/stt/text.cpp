#include "stt/text.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

namespace tw::stt {

namespace {

struct CodePoint {
  char32_t value;
  std::size_t offset;  // of its first byte
  std::size_t size;    // in bytes
};

// Decodes valid UTF-8; a stray byte stands for itself so nothing is lost.
std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back({cp, i, len});
    i += len;
  }
  return out;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Created once and kept for the life of the process.
locale_t utf8_locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t lower_one(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(nullptr)) return false;
  return iswupper_l(static_cast<wint_t>(c), loc) || iswlower_l(static_cast<wint_t>(c), loc);
}

// Final-sigma context: a cased letter right before it and none right after it.
bool ends_word(const std::vector<CodePoint>& cps, std::size_t i) {
  bool before = i > 0 && is_cased(cps[i - 1].value);
  bool after = i + 1 < cps.size() && is_cased(cps[i + 1].value);
  return before && !after;
}

// How many bytes at the start of `s` form a valid UTF-8 character (`valid` set), or the
// maximal prefix of one that a single replacement character stands for.
std::size_t next_sequence(std::string_view s, bool& valid) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  valid = c < 0x80;
  if (valid) return 1;
  std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0) return 1;
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  std::size_t i = 1;
  for (; i < len && i < s.size(); ++i) {
    unsigned char b = byte(i);
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!ok) break;
  }
  valid = i == len;
  return i;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    bool valid = false;
    std::size_t n = next_sequence(bytes, valid);
    if (valid) {
      out.append(bytes.substr(0, n));
    } else {
      out += "\xEF\xBF\xBD";
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::string_view trim_unicode(std::string_view s) {
  auto cps = decode(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_white_space(cps[b].value)) ++b;
  while (e > b && is_white_space(cps[e - 1].value)) --e;
  if (b == e) return s.substr(0, 0);
  std::size_t from = cps[b].offset;
  return s.substr(from, cps[e - 1].offset + cps[e - 1].size - from);
}

std::string to_lower_unicode(std::string_view s) {
  auto cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i].value;
    if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {
      encode(ends_word(cps, i) ? 0x3C2 : 0x3C3, out);
    } else {
      encode(lower_one(c), out);
    }
  }
  return out;
}

}  // namespace tw::stt
