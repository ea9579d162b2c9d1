#include "rules/chars.h"
#include "rules/rules.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "common/text.h"

namespace tw::rules {

namespace {

using List = std::initializer_list<std::string_view>;

const List kFillers = {"um", "uh", "er", "ah", "uhm", "erm", "hmm", "basically"};
const List kLikeAfter = {"just", "and", "but", "was", "so", "um", "uh", "is"};
const List kLeading = {"well", "okay", "so", "right"};
const List kQuestionWords = {"do", "did", "does", "who", "why", "how", "what", "when", "where"};
const List kDeterminers = {"a",     "an",    "no",    "any",   "what",  "some",   "this",
                           "that",  "these", "those", "which", "every", "another"};

struct Pair {
  std::string_view first;
  std::string_view second;
  const List* protectors;  // previous kept words that keep the pair
};

const Pair kPairs[] = {{"i", "mean", &kQuestionWords},
                       {"you", "know", &kQuestionWords},
                       {"kind", "of", &kDeterminers},
                       {"sort", "of", &kDeterminers}};

bool in(const List& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

const Pair* find_pair(std::string_view first, std::string_view second) {
  for (const Pair& p : kPairs)
    if (p.first == first && p.second == second) return &p;
  return nullptr;
}

bool ends_closed(std::string_view word) {
  return !word.empty() && chars::is_mark(chars::prev(word, word.size()).cp);
}

// A normalised word with the normal form kept, so each is computed once.
struct Word {
  std::string_view text;
  std::string norm;
};

// Whether words[i] and words[i+1] are a two-word filler to drop.
bool drops_pair(const std::vector<Word>& words, std::size_t i, const std::vector<Word*>& kept) {
  if (i + 1 >= words.size() || ends_closed(words[i].text)) return false;
  const Pair* pair = find_pair(words[i].norm, words[i + 1].norm);
  if (pair == nullptr) return false;
  return kept.empty() || !in(*pair->protectors, kept.back()->norm);
}

bool drops_word(const Word& w, const std::vector<Word*>& kept) {
  if (in(kFillers, w.norm)) return true;
  return w.norm == "like" && !kept.empty() && in(kLikeAfter, kept.back()->norm);
}

std::string english_pass(std::string_view text) {
  std::vector<Word> words;
  for (std::string_view piece : chars::split_space(text))
    words.push_back({piece, normalize_word(piece)});
  std::vector<Word*> kept;
  for (std::size_t i = 0; i < words.size();) {
    if (drops_pair(words, i, kept)) {
      i += 2;
    } else {
      if (!drops_word(words[i], kept)) kept.push_back(&words[i]);
      ++i;
    }
  }
  if (!kept.empty() && in(kLeading, kept.front()->norm)) kept.erase(kept.begin());
  std::string joined;
  for (const Word* w : kept) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(w->text);
  }
  return punctuation_pass(joined);
}

}  // namespace

std::string normalize_word(std::string_view word) {
  std::string alnum;
  alnum.reserve(word.size());
  for (std::size_t at = 0; at < word.size();) {
    chars::Char c = chars::next(word, at);
    if (chars::is_alnum(c.cp)) alnum.append(word.substr(c.begin, c.end - c.begin));
    at = c.end;
  }
  return text::to_lower_full(alnum);
}

bool is_english(std::string_view language) {
  std::string_view trimmed = text::trim_unicode(language);
  if (trimmed.size() < 2) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(trimmed[0]) == 'e' && lower(trimmed[1]) == 'n';
}

std::string rule_format_lang(std::string_view text, config::CleanupIntensity intensity,
                             std::string_view language) {
  std::string_view trimmed = text::trim_unicode(text);
  switch (intensity) {
    case config::CleanupIntensity::None:
      return std::string(trimmed);
    case config::CleanupIntensity::Light:
      return punctuation_pass(trimmed);
    case config::CleanupIntensity::Medium:
    case config::CleanupIntensity::High:
      break;
  }
  return is_english(language) ? english_pass(trimmed) : punctuation_pass(trimmed);
}

}  // namespace tw::rules
