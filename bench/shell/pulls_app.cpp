// The application's start-up with one more window, "harness", on the carried test page.
// Once the application is ready, a thread of this program has that page ask for
// TW_BENCH_PULLS (default 0) model pulls through the bridge, as the cleanup page's install
// button does, and leaves them running; it prints "bench: <n> pulls asked for" (or what
// failed) on standard error. Both sides of a comparison run this program and wait for that
// line, so they differ only in the pulls.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/run.h"
#include "harness/page_driver.h"

namespace {

// Nobody waits for the outcomes: the pulls end when the benchmark lets them go.
constexpr const char* kAsk = R"((() => {
  for (let i = 0; i < COUNT; i++)
    window.twHarness.invoke("pull_ollama_model", {model: `bench-${i}:latest`}).catch(() => {});
  return true;
})())";

void ask_for_pulls(tw::platform::Desktop& desktop, int count) {
  tw::harness::PageDriver page(desktop);
  std::string line = "the test page did not load";
  if (page.wait_true("harness", "!!window.twHarness")) {
    std::string script = kAsk;
    script.replace(script.find("COUNT"), 5, std::to_string(count));
    auto asked = page.eval("harness", script);
    line = asked ? std::to_string(count) + " pulls asked for" : asked.error();
  }
  std::fprintf(stderr, "bench: %s\n", line.c_str());
}

}  // namespace

int main() {
  const char* pulls = std::getenv("TW_BENCH_PULLS");
  const int count = pulls ? std::atoi(pulls) : 0;
  tw::run::run({.extra_windows = {{.label = "harness", .page = "harness.html", .title = "Tavlo Vadader test page",
                                   .width = 640, .height = 480, .min_size = std::nullopt}},
                .on_ready = [count](tw::platform::Desktop& desktop) {
                  std::thread([&desktop, count] { ask_for_pulls(desktop, count); }).detach();
                }});
}
