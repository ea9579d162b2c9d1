#include "app/args.h"

#include <limits>

#include "common/format.h"

namespace tw::app {

namespace {

// The member `key` of an object, or the rejection when `args` is no object or lacks a
// required key. An optional key that is absent or null gives a null pointer.
Result<const nlohmann::json*> member(const nlohmann::json& args, std::string_view command,
                                     std::string_view key, bool required) {
  if (!args.is_object()) return fail(format("invalid arguments for command {}: expected an object", command));
  auto it = args.find(key);
  if (it == args.end() || (!required && it->is_null())) {
    if (!required) return nullptr;
    return fail(format("invalid argument \"{}\" for command {}: missing", key, command));
  }
  return &*it;
}

Failure mistyped(std::string_view command, std::string_view key, std::string_view expected) {
  return fail(format("invalid argument \"{}\" for command {}: expected {}", key, command, expected));
}

std::optional<std::int64_t> as_int64(const nlohmann::json& j) {
  if (!j.is_number_integer()) return std::nullopt;
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return j.get<std::int64_t>();
}

std::optional<std::uint32_t> as_u32(const nlohmann::json& j) {
  auto v = as_int64(j);
  if (!v || *v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Reads `key` with `convert` (which gives nothing for a value of the wrong kind).
template <class Convert>
auto read(const nlohmann::json& args, std::string_view command, std::string_view key, bool required,
          std::string_view expected, Convert convert)
    -> Result<std::optional<typename decltype(convert(args))::value_type>> {
  using T = typename decltype(convert(args))::value_type;
  auto v = member(args, command, key, required);
  if (!v) return fail(v.error());
  if (*v == nullptr) return std::optional<T>{};
  auto converted = convert(**v);
  if (!converted) return mistyped(command, key, expected);
  return converted;
}

std::optional<std::string> as_string(const nlohmann::json& j) {
  if (!j.is_string()) return std::nullopt;
  return j.get<std::string>();
}

std::optional<bool> as_bool(const nlohmann::json& j) {
  if (!j.is_boolean()) return std::nullopt;
  return j.get<bool>();
}

constexpr std::string_view kString = "a string";
constexpr std::string_view kInt64 = "a 64-bit integer";
constexpr std::string_view kU32 = "an integer from 0 to 4294967295";
constexpr std::string_view kBool = "a boolean";

}  // namespace

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key) {
  auto v = read(args, command, key, true, kString, as_string);
  if (!v) return fail(v.error());
  return std::move(**v);
}

Result<std::optional<std::string>> optional_string_arg(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key) {
  return read(args, command, key, false, kString, as_string);
}

Result<std::int64_t> int64_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key) {
  auto v = read(args, command, key, true, kInt64, as_int64);
  if (!v) return fail(v.error());
  return **v;
}

Result<std::optional<std::int64_t>> optional_int64_arg(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key) {
  return read(args, command, key, false, kInt64, as_int64);
}

Result<std::optional<std::uint32_t>> optional_u32_arg(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
  return read(args, command, key, false, kU32, as_u32);
}

Result<std::optional<bool>> optional_bool_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key) {
  return read(args, command, key, false, kBool, as_bool);
}

Result<config::Config> config_arg(const nlohmann::json& args, std::string_view command,
                                  std::string_view key) {
  auto v = member(args, command, key, true);
  if (!v) return fail(v.error());
  auto cfg = config::from_json_value(**v);
  if (!cfg) return fail(format("invalid argument \"{}\" for command {}: {}", key, command, cfg.error()));
  return std::move(*cfg);
}

}  // namespace tw::app
