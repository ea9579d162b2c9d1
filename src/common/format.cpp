#include "common/format.h"

#include <system_error>

namespace tw::detail {

std::string format_leniently(std::string_view pattern, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  std::size_t pos = 0;
  for (const std::string& arg : args) {
    std::size_t at = pattern.find("{}", pos);
    if (at == std::string_view::npos) break;
    out.append(pattern.substr(pos, at - pos)).append(arg);
    pos = at + 2;
  }
  out.append(pattern.substr(pos));
  return out;
}

}  // namespace tw::detail

namespace tw {

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace tw
