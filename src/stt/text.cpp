#include "stt/text.h"

#include "common/text.h"

namespace tw::stt {

std::string to_lower_unicode(std::string_view s) { return text::to_lower_full(s); }

}  // namespace tw::stt
