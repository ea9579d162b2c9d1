#pragma once
// A tiny "{}" formatter: g++ 12's standard library has no std::format, and the system's
// messages are all written with plain "{}" placeholders.

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace tw {

namespace detail {
inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const std::filesystem::path& p) { out.append(p.string()); }
inline void append_arg(std::string& out, char c) { out.push_back(c); }
inline void append_arg(std::string& out, bool b) { out.append(b ? "true" : "false"); }
template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void append_arg(std::string& out, I v) {
  out.append(std::to_string(v));
}
}  // namespace detail

// Replaces each "{}" in `pattern`, left to right, by the next argument; surplus
// placeholders stay as written, surplus arguments are ignored.
template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  std::size_t pos = 0;
  [[maybe_unused]] auto next = [&](const auto& arg) {
    std::size_t at = pattern.find("{}", pos);
    if (at == std::string_view::npos) return;
    out.append(pattern.substr(pos, at - pos));
    detail::append_arg(out, arg);
    pos = at + 2;
  };
  (next(args), ...);
  out.append(pattern.substr(pos));
  return out;
}

}  // namespace tw
