#pragma once
// The rule-based formatter: punctuation, capitalisation and filler removal without a
// language model, used when Ollama cannot clean a transcript.

#include <string>
#include <string_view>

#include "config/config.h"

namespace tw::rules {

// `language` is a code or name as the caller has it (possibly empty). Pure; any thread.
std::string rule_format_lang(std::string_view text, config::CleanupIntensity intensity,
                             std::string_view language);

}  // namespace tw::rules
