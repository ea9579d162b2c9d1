#pragma once
// Reading the JSON argument object of a command. A missing or mistyped argument rejects
// the call before its body runs, with one text naming the command and the key:
// "invalid argument \"<key>\" for command <command>: missing" (or ": expected a string",
// ": expected a 64-bit integer", ": expected a boolean"), and
// "invalid arguments for command <command>: expected an object".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config.h"

namespace tw::app {

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key);

Result<std::int64_t> int64_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key);

// An optional boolean: absent or null gives nothing.
Result<std::optional<bool>> optional_bool_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key);

// A settings record (every key optional with its default, unknown keys ignored); a value
// that cannot be read as one gives "invalid argument \"<key>\" for command <command>: "
// followed by the reader's text.
Result<config::Config> config_arg(const nlohmann::json& args, std::string_view command,
                                  std::string_view key);

}  // namespace tw::app
