// The rule formatter on a 1,000-word dictated transcript, at the intensities that run the
// punctuation pass alone and the English word pass before it. The reference is one full
// ICU lower-casing of the same text: a floor for any pass that reads every character.

#include <string>

#include <benchmark/benchmark.h>

#include "common/text.h"
#include "rules/rules.h"

namespace {

using tw::config::CleanupIntensity;

// Dictation-like words: fillers, protected and unprotected pairs, glued punctuation,
// weekday names, "i" forms and a few non-ASCII words.
std::string transcript(int words) {
  static const char* const kWords[] = {
      "um", "so", "i", "think", "we", "should", "uh", "go", "on", "friday,", "you", "know",
      "it", "was", "like", "really", "good.the", "caf\xC3\xA9", "kind", "of", "closed", "but",
      "what", "kind", "of", "day", "is", "it?", "i'm", "sure", "\xC3\xA9t\xC3\xA9", "ok,then",
      "basically", "3,000", "people", "came.", "do", "you", "know", "what", "i", "mean"};
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i > 0) out.push_back(' ');
    out.append(kWords[i % std::size(kWords)]);
  }
  return out;
}

void run(benchmark::State& state, CleanupIntensity intensity, const char* language) {
  const std::string text = transcript(1000);
  for (auto _ : state) {
    std::string out = tw::rules::rule_format_lang(text, intensity, language);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Format1000WordsEnglishMedium(benchmark::State& state) {
  run(state, CleanupIntensity::Medium, "en");
}
BENCHMARK(BM_Format1000WordsEnglishMedium)->Unit(benchmark::kMicrosecond);

void BM_Format1000WordsLight(benchmark::State& state) {
  run(state, CleanupIntensity::Light, "de");
}
BENCHMARK(BM_Format1000WordsLight)->Unit(benchmark::kMicrosecond);

void BM_ReferenceLowerCase1000Words(benchmark::State& state) {
  const std::string text = transcript(1000);
  for (auto _ : state) {
    std::string out = tw::text::to_lower_full(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReferenceLowerCase1000Words)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
