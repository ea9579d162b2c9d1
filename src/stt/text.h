#pragma once
// Full Unicode lower-casing of what the speech server sends back.

#include <string>
#include <string_view>

namespace tw::stt {

// Full Unicode lower-casing: the per-character mapping of the C.UTF-8 locale, plus the
// two mappings a per-character table cannot express ("İ" becomes "i̇"; a capital sigma at
// the end of a word becomes "ς").
std::string to_lower_unicode(std::string_view s);

}  // namespace tw::stt
