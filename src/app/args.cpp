#include "app/args.h"

#include "common/format.h"

namespace tw::app {

namespace {

// The member `key` of an object, or the rejection when `args` is no object or lacks it.
Result<const nlohmann::json*> member(const nlohmann::json& args, std::string_view command,
                                     std::string_view key, bool required) {
  if (!args.is_object()) return fail(format("invalid arguments for command {}: expected an object", command));
  auto it = args.find(key);
  if (it == args.end()) {
    if (!required) return nullptr;
    return fail(format("invalid argument \"{}\" for command {}: missing", key, command));
  }
  return &*it;
}

Failure mistyped(std::string_view command, std::string_view key, std::string_view expected) {
  return fail(format("invalid argument \"{}\" for command {}: expected {}", key, command, expected));
}

}  // namespace

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key) {
  auto v = member(args, command, key, true);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return mistyped(command, key, "a string");
  return (*v)->get<std::string>();
}

Result<std::int64_t> int64_arg(const nlohmann::json& args, std::string_view command,
                               std::string_view key) {
  auto v = member(args, command, key, true);
  if (!v) return fail(v.error());
  const auto& j = **v;
  if (!j.is_number_integer() || (j.is_number_unsigned() && j.get<std::uint64_t>() > INT64_MAX)) {
    return mistyped(command, key, "a 64-bit integer");
  }
  return j.get<std::int64_t>();
}

Result<std::optional<bool>> optional_bool_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key) {
  auto v = member(args, command, key, false);
  if (!v) return fail(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<bool>{};
  if (!(*v)->is_boolean()) return mistyped(command, key, "a boolean");
  return std::optional<bool>((*v)->get<bool>());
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
