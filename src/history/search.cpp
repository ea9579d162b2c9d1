#include "history/search.h"

namespace tw::history::detail {

std::string contains_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  out.push_back('%');
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

}  // namespace tw::history::detail

