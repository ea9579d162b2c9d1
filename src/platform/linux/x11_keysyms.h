#pragma once
// The key names of the binding grammar and their X11 keysyms.

#include <optional>
#include <string_view>

namespace tw::platform {

// The canonical spelling of a key name, matched case-insensitively ("pageup" → "PageUp",
// "d" → "D"); none for a name the grammar does not know.
std::optional<std::string_view> key_name(std::string_view part);

// The keysym of a canonical key name (its unshifted symbol: "D" → XK_d); 0 for none.
unsigned long keysym_of(std::string_view canonical);

}  // namespace tw::platform
