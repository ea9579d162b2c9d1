#include "rules/chars.h"
#include "rules/rules.h"

#include <span>
#include <utility>

#include "common/text.h"

namespace tw::rules {

namespace {

using chars::Char;

// A fixed spelling and its lower-case form, which a lower-cased core is compared with.
struct Form {
  std::string_view lower;
  std::string_view spelling;
};

constexpr Form kIForms[] = {
    {"i", "I"}, {"i'm", "I'm"}, {"i'd", "I'd"}, {"i've", "I've"}, {"i'll", "I'll"}};
constexpr Form kWeekdays[] = {{"monday", "Monday"},     {"tuesday", "Tuesday"},
                              {"wednesday", "Wednesday"}, {"thursday", "Thursday"},
                              {"friday", "Friday"},     {"saturday", "Saturday"},
                              {"sunday", "Sunday"}};

std::string join_spaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view piece : chars::split_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

// No space before any of the six marks.
std::string close_up_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    Char c = chars::next(text, at);
    if (chars::is_mark(c.cp))
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out.append(text.substr(at, c.end - at));
    at = c.end;
  }
  return out;
}

// The two characters before the current one; negative where there is none.
struct Behind {
  std::int32_t one = -1;
  std::int32_t two = -1;
};

bool wants_space_after(std::int32_t c, Behind behind, std::int32_t after) {
  if (chars::is_clause_mark(c)) return chars::is_alpha(behind.one) && chars::is_alpha(after);
  // Two word characters before the mark: "end.Next" opens up, "e.g.The" does not.
  if (chars::is_sentence_mark(c))
    return chars::is_upper(after) && chars::is_word(behind.one) && chars::is_word(behind.two);
  return false;
}

// One space after a mark glued to the next word, where that word is not part of it.
std::string open_up_marks(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + 8);
  Behind behind;
  for (Char c = chars::next(text, 0);;) {
    out.append(text.substr(c.begin, c.end - c.begin));
    if (c.end >= text.size()) break;
    Char after = chars::next(text, c.end);
    if (wants_space_after(c.cp, behind, after.cp)) out.push_back(' ');
    behind = {c.cp, behind.one};
    c = after;
  }
  return out;
}

std::string capitalize_all(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool sentence_start = true;
  std::size_t start = 0;
  while (true) {
    std::size_t space = text.find(' ', start);
    out.append(capitalize_word(text.substr(start, space - start), sentence_start));
    if (space == std::string_view::npos) break;
    out.push_back(' ');
    start = space + 1;
  }
  return out;
}

bool ends_with_sentence_mark(std::string_view s) {
  return !s.empty() && chars::is_sentence_mark(static_cast<unsigned char>(s.back()));
}

// The piece with its core respelt when the lower-cased core is one of `forms`.
std::string with_form(std::string piece, std::span<const Form> forms) {
  WordParts parts = split_word(piece);
  if (parts.core.empty()) return piece;
  std::string lower = text::to_lower_full(parts.core);
  for (const Form& form : forms) {
    if (lower == form.lower)
      return std::string(parts.prefix).append(form.spelling).append(parts.suffix);
  }
  return piece;
}

}  // namespace

WordParts split_word(std::string_view word) {
  std::size_t first = word.size();
  std::size_t last = word.size();
  for (std::size_t at = 0; at < word.size();) {
    Char c = chars::next(word, at);
    if (chars::is_word(c.cp)) {
      if (first == word.size()) first = c.begin;
      last = c.end;
    }
    at = c.end;
  }
  if (first == word.size()) return {word, {}, {}};
  return {word.substr(0, first), word.substr(first, last - first), word.substr(last)};
}

std::string capitalize_word(std::string_view piece, bool& sentence_start) {
  std::string out(piece);
  if (sentence_start) {
    WordParts parts = split_word(out);
    if (!parts.core.empty()) {
      Char first = chars::next(parts.core, 0);
      out = std::string(parts.prefix)
                .append(text::to_upper_full(parts.core.substr(0, first.end)))
                .append(parts.core.substr(first.end))
                .append(parts.suffix);
    }
  }
  out = with_form(std::move(out), kIForms);
  out = with_form(std::move(out), kWeekdays);
  sentence_start = ends_with_sentence_mark(piece);
  return out;
}

std::string punctuation_pass(std::string_view text) {
  std::string spaced = join_spaced(text);
  if (spaced.empty()) return spaced;
  std::string out = capitalize_all(open_up_marks(close_up_marks(spaced)));
  if (!ends_with_sentence_mark(out)) out.push_back('.');
  return out;
}

}  // namespace tw::rules
