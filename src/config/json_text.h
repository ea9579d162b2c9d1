#pragma once
// JSON string escaping shared by the writer and the reader's messages.

#include <string>
#include <string_view>

namespace tw::config::text {

// Appends `s` between quotation marks with the standard JSON escapes (quotation mark,
// backslash, control characters; \b \f \n \r \t in their short forms, others as \u00xx).
// Other characters are copied as UTF-8; a byte that does not belong to a valid UTF-8
// sequence is written as U+FFFD.
void append_quoted(std::string& out, std::string_view s);

// `s` with every byte outside a valid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view s);

}  // namespace tw::config::text
