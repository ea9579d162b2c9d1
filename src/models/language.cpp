#include <string>
#include <string_view>

#include "common/text.h"
#include "models/catalogue.h"

namespace tw::models {

std::string normalize_language(std::string_view language) {
  std::string out(text::trim_unicode(language));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tw::models
