#pragma once
// Environment rule: a variable counts as set when it is present with a value that is valid
// UTF-8 text (the empty value included); an invalid value counts as unset.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

bool valid_utf8(std::string_view bytes);

// The value of `name` when it is set by the rule above, otherwise nothing.
std::optional<std::string> env_var(const char* name);

inline bool env_set(const char* name) { return env_var(name).has_value(); }

}  // namespace tw
