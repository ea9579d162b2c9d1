#include <array>
#include <cstddef>

#include "cleanup/cleanup.h"
#include "common/format.h"
#include "common/text.h"

namespace tw::cleanup {

namespace {

enum class Where { BeginsWith, Contains };

struct Tell {
  std::string_view text;
  Where where;
};

// Marks of a chat reply rather than a cleaned transcript, tested in this order.
constexpr std::array<Tell, 9> CONVERSATIONAL_TELLS{{
    {"sure,", Where::BeginsWith},
    {"sure!", Where::BeginsWith},
    {"here is", Where::BeginsWith},
    {"here's", Where::BeginsWith},
    {"i think you meant", Where::BeginsWith},
    {"```", Where::Contains},
    {"as an ai", Where::Contains},
    {"cleaned version:", Where::Contains},
    {"cleaned text:", Where::Contains},
}};

// Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool matches(const Tell& tell, std::string_view lower) {
  if (tell.where == Where::BeginsWith) return lower.starts_with(tell.text);
  return lower.find(tell.text) != std::string_view::npos;
}

}  // namespace

Result<void> validate_output(std::string_view input, std::string_view output) {
  if (output.empty() && !text::trim_unicode(input).empty()) return fail("empty output for non-empty input");
  if (scalar_count(output) > 3 * scalar_count(input) / 2) return fail("output longer than 1.5x input");
  std::string lower = text::to_lower_full(output);
  for (const Tell& tell : CONVERSATIONAL_TELLS)
    if (matches(tell, lower)) return fail(format("conversational tell \"{}\"", tell.text));
  return {};
}

}  // namespace tw::cleanup
