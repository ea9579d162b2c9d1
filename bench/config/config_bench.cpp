// Reading and writing the settings record in its file form (pretty JSON of the defaults).
// Parsing the same text into nlohmann's own tree is measured alongside as a reference.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "config/config.h"

namespace {

using tw::config::Config;

void BM_ReadDefaultsPretty(benchmark::State& state) {
  const std::string text = tw::config::to_json_pretty(Config::defaults());
  for (auto _ : state) {
    auto config = tw::config::from_json_text(text);
    if (!config) state.SkipWithError(config.error().c_str());
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDefaultsPretty);

void BM_WriteDefaultsPretty(benchmark::State& state) {
  const Config config = Config::defaults();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text = tw::config::to_json_pretty(config);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteDefaultsPretty);

void BM_ReferenceNlohmannParse(benchmark::State& state) {
  const std::string text = tw::config::to_json_pretty(Config::defaults());
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReferenceNlohmannParse);

}  // namespace

BENCHMARK_MAIN();
