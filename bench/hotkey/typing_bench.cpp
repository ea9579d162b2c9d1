// Typing speed of the XTest synthesizer against `xdotool type` of the same text into the
// same test window, in the same run. Needs a desktop: run it through
// `scripts/test-desktop run build/bench/hotkey/hotkey_typing_bench`.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "platform/system_desktop.h"
#include "x11/support.h"

namespace {

using tw::testing::TestWindow;

const std::string TEXT = "Grüße – 東京 ✓ The quick brown fox jumps over the lazy dog, 42 times. ";

std::size_t chars(const std::string& s) { return static_cast<std::size_t>(g_utf8_strlen(s.c_str(), -1)); }

// One window for both, so both type into the same application.
TestWindow* window = nullptr;
std::string expected;

std::size_t count(const std::string& text, const std::string& marker) {
  std::size_t n = 0;
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++n;
  return n;
}

// xdotool drops characters it types through its scratch keycode, so a round counts as
// done when the text's ASCII ending has arrived; the loss is reported beside the speed.
template <class TypeFn>
void run(benchmark::State& state, TypeFn type) {
  const std::string ending = "42 times. ";
  std::size_t rounds = count(window->text(), ending);
  if (!window->ready()) {
    state.SkipWithError("the test window did not come up");
    return;
  }
  for (auto _ : state) {
    expected += TEXT;
    ++rounds;
    if (!type()) {
      state.SkipWithError("typing failed");
      return;
    }
    if (!tw::testing::pump_until([&] { return count(window->text(), ending) == rounds; })) {
      state.SkipWithError("the window did not receive the text");
      return;
    }
  }
  state.counters["chars_lost"] = static_cast<double>(chars(expected)) - static_cast<double>(chars(window->text()));
  expected = window->text();
  state.counters["chars_per_second"] =
      benchmark::Counter(static_cast<double>(chars(TEXT) * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TypeString(benchmark::State& state) {
  auto desktop = tw::platform::make_system_desktop();
  run(state, [&] {
    auto synth = desktop->open_input_synth();
    return synth && (*synth)->type_string(TEXT).has_value();
  });
}

void BM_XdotoolType(benchmark::State& state) {
  run(state, [] {
    auto r = tw::testing::run_pumping({"xdotool", {"type", TEXT}});
    return r && r->status.success();
  });
}

BENCHMARK(BM_TypeString)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_XdotoolType)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  TestWindow test_window;
  window = &test_window;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
