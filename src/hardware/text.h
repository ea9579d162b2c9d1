#pragma once
// Text helpers for reading the output of system programs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::hardware::text {

// Removes ASCII white space at both ends.
std::string_view trim(std::string_view s);

// A decimal unsigned 64-bit number: digits only after an optional "+", no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view s);

// `bytes` as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tw::hardware::text
