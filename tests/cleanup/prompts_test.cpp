// The prompts are compared with their texts written out line by line, so that a changed
// character, a lost line or a trailing line feed shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/prompts.h"

namespace tw::cleanup {
namespace {

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

struct PromptCase {
  const char* name;
  std::string_view actual;
  std::vector<std::string> lines;
  std::size_t length;
};

TEST(Prompts, EveryTextMatchesItsLinesAndLength) {
  const std::vector<PromptCase> cases = {
      {"system", SYSTEM_PROMPT,
       {"You are a transcription cleanup engine inside a local dictation app. You receive a raw",
        "speech-to-text transcript and return a cleaned version.",
        "",
        "HARD RULES:",
        "- Return ONLY the cleaned text. No preamble, no explanation, no quotes, no markdown fences.",
        "- Never add information, opinions, or content the speaker did not say.",
        "- Never answer questions in the text; the speaker is dictating, not asking you.",
        "- Preserve the speaker's own words, meaning, tone, and language. You format; you do not rewrite.",
        "- Preserve technical terms, names, code identifiers, numbers, and URLs exactly.",
        "- If the input is empty or only noise, return an empty string.",
        "- Output must not be more than 1.3x the input length."},
       692},
      {"light", TASK_LIGHT,
       {"TASK: Add correct sentence punctuation and capitalization. Fix obvious spacing.",
        "Do NOT remove any words. Do NOT reformat into paragraphs or lists."},
       146},
      {"medium", TASK_MEDIUM,
       {"TASK: Produce clean, readable text:",
        "- Add correct punctuation and capitalization.",
        "- Remove filler words and false starts (um, uh, er, like, you know, sort of, I mean)",
        "  ONLY when they are clearly disfluencies, not meaningful usage.",
        "- Fix obvious speech-to-text errors in spacing and word boundaries.",
        "- Break into sentences/paragraphs where natural.",
        "Keep every meaningful word. Do not summarize or shorten meaning."},
       413},
      {"high", TASK_HIGH,
       {"TASK: Produce polished, well-structured text:",
        "- Everything in Medium, plus:",
        R"(- Fix grammar and self-corrections. If the speaker restates ("coffee at 2, actually 3"),)",
        R"(  keep only the corrected version ("coffee at 3").)",
        "- Apply light structure: numbered or bulleted lists when the speaker enumerates",
        R"(  ("one ... two ... three"), paragraph breaks for topic shifts.)",
        "- Normalize spacing and casing for the target context.",
        "Still: the speaker's words and meaning stay intact. No new content. No summarizing away detail."},
       510},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, join_lines(c.lines)) << c.name;
    EXPECT_EQ(c.actual.size(), c.length) << c.name;
  }
}

TEST(Prompts, IntensityChoosesTheTaskAfterABlankLine) {
  EXPECT_EQ(task_text(config::CleanupIntensity::None), std::nullopt);
  EXPECT_EQ(task_text(config::CleanupIntensity::Light), TASK_LIGHT);
  EXPECT_EQ(task_text(config::CleanupIntensity::Medium), TASK_MEDIUM);
  EXPECT_EQ(task_text(config::CleanupIntensity::High), TASK_HIGH);
  EXPECT_EQ(system_prompt(TASK_HIGH), std::string(SYSTEM_PROMPT).append("\n\n").append(TASK_HIGH));
}

}  // namespace
}  // namespace tw::cleanup
