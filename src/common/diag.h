#pragma once
// Diagnostics: one line each on standard error; there is no log file.

#include <string_view>

namespace tw {

// Prints "tavlo-whisper: <line>\n" with a single write, so lines of concurrent threads
// never interleave.
void diag(std::string_view line);

// Prints "<line>\n" without the prefix (the few messages that carry none).
void diag_plain(std::string_view line);

}  // namespace tw
