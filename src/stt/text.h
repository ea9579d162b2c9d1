#pragma once
// Lower-casing of what the speech server sends back.

#include <string>
#include <string_view>

namespace tw::stt {

// The full Unicode lower-case mapping; the same one as tw::text::to_lower_full.
std::string to_lower_unicode(std::string_view s);

}  // namespace tw::stt
