#pragma once
// Small text helpers the modules share: white-space trimming, lossy reading of bytes as
// UTF-8, full case mappings, and strict decimal numbers. Pure functions; safe from any
// thread.

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tw::text {

// Space, \t, \n, \v, \f or \r.
bool is_ascii_space(char c);

// Removes ASCII white space at both ends.
std::string_view trim_ascii(std::string_view s);

// Removes Unicode White_Space characters at both ends. Only a well-formed UTF-8 sequence
// can be white space: invalid, truncated or overlong bytes end the trimming and are kept.
std::string_view trim_unicode(std::string_view s);

// `bytes` as UTF-8, each maximal subpart of an ill-formed sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The full Unicode lower-case mapping of `s` (language-independent, so "İ" becomes "i̇" and
// a word-final "Σ" becomes "ς"), as UTF-8. Ill-formed bytes are first read as lossy_utf8
// does, so each maximal subpart comes out as one U+FFFD.
std::string to_lower_full(std::string_view s);

// The full Unicode upper-case mapping of `s` ("ß" becomes "SS"), read as to_lower_full.
std::string to_upper_full(std::string_view s);

// A decimal number: one optional "+" (or "-" when T is signed), then digits only; nothing
// when anything else is there or the value does not fit T.
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::optional<T> parse_decimal(std::string_view s) {
  bool plus = s.starts_with('+');
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace tw::text
