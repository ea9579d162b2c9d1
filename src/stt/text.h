#pragma once
// Unicode text helpers for what the speech server sends back: trimming of Unicode white
// space and full lower-casing, and the lossy reading of bytes as text.

#include <string>
#include <string_view>

namespace tw::stt {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode White_Space characters at both ends.
std::string_view trim_unicode(std::string_view s);

// Full Unicode lower-casing: the per-character mapping of the C.UTF-8 locale, plus the
// two mappings a per-character table cannot express ("İ" becomes "i̇"; a capital sigma at
// the end of a word becomes "ς").
std::string to_lower_unicode(std::string_view s);

}  // namespace tw::stt
