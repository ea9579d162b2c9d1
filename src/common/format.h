#pragma once
// tw::format: {fmt}'s formatting under the name every module uses. The pattern is read at
// run time, so a pattern that does not fit its arguments still gives a text: the
// arguments then fill the "{}" placeholders left to right, surplus placeholders stay as
// written and surplus arguments are ignored.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace tw {

namespace detail {

// A path prints as its plain string, not in {fmt}'s quoted form.
template <class T>
decltype(auto) format_arg(const T& v) {
  if constexpr (std::is_same_v<T, std::filesystem::path>)
    return v.string();
  else
    return (v);
}

std::string format_leniently(std::string_view pattern, std::initializer_list<std::string> args);

}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  try {
    return fmt::vformat(pattern, fmt::make_format_args(detail::format_arg(args)...));
  } catch (const fmt::format_error&) {
    return detail::format_leniently(pattern, {fmt::format("{}", detail::format_arg(args))...});
  }
}

// The system's text for the errno value `err` ("No such file or directory").
std::string errno_text(int err);

}  // namespace tw
