#pragma once
// Values of keys the record does not define are skipped, whatever they hold. The JSON
// parser interprets every token, so a number beyond a double's range or a string with a
// lone surrogate escape would stop it even inside a value that is never used; such tokens
// are blanked first, inside unknown values only.

#include <optional>
#include <string>
#include <string_view>

namespace tw::config::reading {

// `text` with each number that overflows a double and each string holding a lone
// surrogate escape, where it lies inside the value of an unknown key, replaced by "0" or
// "\"\"" padded with spaces to the same length (line breaks kept, so positions in later
// messages stay the same). Nothing when there is nothing to replace. Text that breaks the
// JSON grammar is scanned only up to the break; the parser then reports it.
std::optional<std::string> blank_unreadable_unknown_values(std::string_view text);

}  // namespace tw::config::reading
