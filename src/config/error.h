#pragma once
// The settings file's error and the result type of the file operations.

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace tw::config {

struct ConfigError {
  enum Kind { NoConfigDir, Io, Parse };

  Kind kind = Io;
  // Io: the operating system's error text; Parse: the JSON reader's or writer's message.
  std::string detail;
  // Io only: the operating system's error code, when there is one (not for text that is
  // not UTF-8).
  std::error_code os_error;

  static ConfigError no_config_dir() { return {NoConfigDir, {}, {}}; }
  static ConfigError io(std::error_code ec) { return {Io, ec.message(), ec}; }
  static ConfigError io(std::string text) { return {Io, std::move(text), {}}; }
  static ConfigError parse(std::string message) { return {Parse, std::move(message), {}}; }

  // "could not resolve the platform config directory", "config io error: {}" or
  // "config parse error: {}".
  std::string text() const;

  // An Io error for a file that does not exist.
  bool not_found() const { return kind == Io && os_error == std::errc::no_such_file_or_directory; }
};

// A value or a ConfigError. Own type rather than std::expected, so the fuzzing build's
// standard library (which has no <expected>) compiles it too.
template <class T>
class [[nodiscard]] ConfigResult {
 public:
  ConfigResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  ConfigResult(ConfigError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const ConfigError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ConfigError> v_;
};

template <>
class [[nodiscard]] ConfigResult<void> {
 public:
  ConfigResult() = default;
  ConfigResult(ConfigError error) : e_(std::move(error)) {}

  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const ConfigError& error() const { return *e_; }

 private:
  std::optional<ConfigError> e_;
};

}  // namespace tw::config
