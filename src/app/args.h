#pragma once
// Reading the JSON argument object of a command. A missing or mistyped argument rejects
// the call before its body runs, with one text naming the command and the key:
// "invalid argument \"<key>\" for command <command>: missing" (or ": expected a string",
// ": expected a 64-bit integer", ": expected an integer from 0 to 4294967295",
// ": expected a boolean"), and
// "invalid arguments for command <command>: expected an object".
// Optional arguments may be absent or null; both give nothing.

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

Result<std::optional<std::string>> optional_string_arg(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key);

// An integer of the signed 64-bit range; fractions (also 2.0) are refused.
Result<std::int64_t> int64_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key);

Result<std::optional<std::int64_t>> optional_int64_arg(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key);

// An integer from 0 to 4294967295; negatives and fractions are refused.
Result<std::optional<std::uint32_t>> optional_u32_arg(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key);

Result<std::optional<bool>> optional_bool_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key);

// A settings record (every key optional with its default, unknown keys ignored); a value
// that cannot be read as one gives "invalid argument \"<key>\" for command <command>: "
// followed by the reader's text.
Result<config::Config> config_arg(const nlohmann::json& args, std::string_view command,
                                  std::string_view key);

}  // namespace tw::app
