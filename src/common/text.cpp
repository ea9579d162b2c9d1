#include "common/text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <cstdint>

namespace tw::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The sequence at the start of a non-empty `s`: its code point when well-formed, else the
// length of the maximal subpart that one replacement character stands for.
struct Sequence {
  std::size_t size;
  bool valid;
  char32_t value;
};

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Sequence next_sequence(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  std::size_t len = sequence_length(lead);
  if (len == 0) return {1, false, 0};
  if (len == 1) return {1, true, lead};
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  char32_t cp = lead & (0x7F >> len);
  std::size_t i = 1;
  for (; i < len && i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!ok) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {i, i == len, cp};
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the well-formed white-space character that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && is_continuation(s[start])) --start;
  Sequence seq = next_sequence(s.substr(start));
  bool whole = seq.valid && start + seq.size == s.size();
  return whole && is_white_space(seq.value) ? seq.size : 0;
}

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                               UErrorCode*);

// One map of the root locale (the language-independent mappings) for the whole process;
// ICU allows concurrent use of a const map.
const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

// ICU fails only when it cannot allocate; the text then stays as read.
std::string map_case(std::string_view s, CaseMapping mapping) {
  std::string in = lossy_utf8(s);
  const UCaseMap* map = root_case_map();
  if (in.empty() || map == nullptr) return in;
  std::string out(in.size() + in.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapping(map, out.data(), static_cast<int32_t>(out.size()), in.data(),
                        static_cast<int32_t>(in.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return in;
    out.resize(static_cast<std::size_t>(n));
    if (status != U_BUFFER_OVERFLOW_ERROR) return out;
  }
  return in;
}

}  // namespace

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    Sequence seq = next_sequence(s);
    if (!seq.valid || !is_white_space(seq.value)) break;
    s.remove_prefix(seq.size);
  }
  while (!s.empty()) {
    std::size_t n = trailing_space(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Sequence seq = next_sequence(bytes);
    out.append(seq.valid ? bytes.substr(0, seq.size) : kReplacement);
    bytes.remove_prefix(seq.size);
  }
  return out;
}

std::string to_lower_full(std::string_view s) { return map_case(s, &ucasemap_utf8ToLower); }

std::string to_upper_full(std::string_view s) { return map_case(s, &ucasemap_utf8ToUpper); }

}  // namespace tw::text
