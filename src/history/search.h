#pragma once
// Turning a search text into the LIKE pattern of the history search.

#include <string>
#include <string_view>

namespace tw::history::detail {

// "%" + text with "\" doubled, then "%" and "_" escaped by "\" + "%", so LIKE ... ESCAPE '\'
// matches the text as a plain substring.
std::string contains_pattern(std::string_view text);

}  // namespace tw::history::detail
