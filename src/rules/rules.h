#pragma once
// The rule-based formatter: punctuation, capitalisation and filler removal without a
// language model, used when Ollama cannot clean a transcript. Pure functions over their
// arguments: no state, no failure; any thread may call them, also several at once.

#include <string>
#include <string_view>

#include "config/config.h"

namespace tw::rules {

// `language` is a code or name as the caller has it (possibly empty). Light formats
// punctuation only; medium and high also drop English fillers. Possibly empty.
std::string rule_format_lang(std::string_view text, config::CleanupIntensity intensity,
                             std::string_view language);

// Spacing around punctuation, capitalisation of sentence starts, "I" and weekday names,
// and a final period.
std::string punctuation_pass(std::string_view text);

// Whether `language` ("en", "en-US", "English", ...) names English.
bool is_english(std::string_view language);

// A word cut around its word characters (alphanumerics and the ASCII apostrophe):
// the core runs from the first to the last of them. Slices of the word given.
struct WordParts {
  std::string_view prefix;
  std::string_view core;
  std::string_view suffix;
};
WordParts split_word(std::string_view word);

// The word's alphanumerics only, fully lower-cased: "Um," and "UM" give "um".
std::string normalize_word(std::string_view word);

// One piece of the capitalisation step; `sentence_start` says whether the piece begins a
// sentence and is left saying whether the next one does.
std::string capitalize_word(std::string_view piece, bool& sentence_start);

}  // namespace tw::rules
