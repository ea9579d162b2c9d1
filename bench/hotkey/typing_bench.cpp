// Typing speed of the XTest synthesizer against `xdotool type` of the same text into the
// same test window, in the same run: a mixed line, 400 distinct CJK characters (all outside
// the keymap) and 1,000 ASCII characters. For our synthesizer it also reports the longest
// stretch in which GTK's loop did not run while it typed (a 1 ms timer's largest gap).
// Needs a desktop: run it through
// `scripts/test-desktop run build/bench/hotkey/hotkey_typing_bench`.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/linux/x11_desktop_services.h"
#include "x11/support.h"

namespace {

using tw::testing::TestWindow;

const std::string ENDING = "42 times. ";
const std::string MIXED = "Grüße – 東京 ✓ The quick brown fox jumps over the lazy dog, " + ENDING;

std::string cjk_400() {
  std::string s;
  for (gunichar c = 0x4e00; c < 0x4e00 + 400; ++c) {
    char buf[8];
    s.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  }
  return s + ENDING;
}

std::string ascii_1000() {
  const std::string line = "The quick brown fox jumps over the lazy dog. ";
  std::string s;
  while (s.size() + ENDING.size() < 1000) s += line[s.size() % line.size()];
  return s + ENDING;
}

const std::string* texts[3] = {nullptr, nullptr, nullptr};
const std::string& text_of(const benchmark::State& state) { return *texts[state.range(0)]; }

// The largest gap between two runs of a 1 ms timer on GTK's loop, while it lives.
class LoopWatch {
 public:
  LoopWatch() : last_(g_get_monotonic_time()), id_(g_timeout_add(1, &LoopWatch::tick, this)) {}
  ~LoopWatch() { g_source_remove(id_); }
  double longest_ms() {
    tick(this);
    return static_cast<double>(longest_us_) / 1000.0;
  }

 private:
  static gboolean tick(gpointer self) {
    auto* w = static_cast<LoopWatch*>(self);
    gint64 now = g_get_monotonic_time();
    w->longest_us_ = std::max(w->longest_us_, now - w->last_);
    w->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  gint64 last_;
  gint64 longest_us_ = 0;
  guint id_;
};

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
  const std::string& TEXT = text_of(state);
  const std::string& ending = ENDING;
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
  state.counters["chars"] = static_cast<double>(chars(TEXT));
}

void BM_TypeString(benchmark::State& state) {
  auto desktop = tw::platform::make_x11_desktop_services();
  double longest = 0;
  run(state, [&] {
    auto synth = desktop->open_input_synth();
    LoopWatch watch;
    bool ok = synth && (*synth)->type_string(text_of(state)).has_value();
    longest = std::max(longest, watch.longest_ms());
    return ok;
  });
  state.counters["longest_block_ms"] = longest;
}

void BM_XdotoolType(benchmark::State& state) {
  run(state, [&] {
    auto r = tw::testing::run_pumping({"xdotool", {"type", text_of(state)}});
    return r && r->status.success();
  });
}

// Arguments: 0 the mixed line, 1 the 400 CJK characters, 2 the 1,000 ASCII characters.
BENCHMARK(BM_TypeString)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseRealTime();
BENCHMARK(BM_XdotoolType)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  const std::string cjk = cjk_400(), ascii = ascii_1000();
  texts[0] = &MIXED;
  texts[1] = &cjk;
  texts[2] = &ascii;
  benchmark::Initialize(&argc, argv);
  TestWindow test_window;
  window = &test_window;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
