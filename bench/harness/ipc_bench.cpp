// IPC figures through the real desktop layer, the carried test page and the application's
// dispatcher:
//   scripts/test-desktop run build/bench/harness/harness_bench [rounds]   (default 60)
// 1. get_app_version from the page's call to its resolved promise, against an echo of the
//    same size (same name length, same answer) answered by the same message handler
//    without the dispatcher; batches of calls timed in the page, interleaved, median
//    per call of each and the ratio of the medians.
// 2. An event emitted in the core to the page's listener, whose handler calls back at once:
//    the median from the emit to the call back arriving (one clock, the core's).

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/dispatch.h"
#include "assets/assets.h"
#include "common/format.h"
#include "harness/page_driver.h"
#include "platform/linux/gtk_desktop.h"

namespace tw::harness {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kEcho = "echo_app_versio";  // as long as "get_app_version"

// Sequential calls in batches of 100 (the page clock is coarse), the two kinds interleaved batch by batch.
constexpr const char* kRoundTrips = R"((() => {
  const h = window.twHarness, rounds = ROUNDS, batch = 100;
  const time = async (cmd) => {
    const t = performance.now();
    for (let i = 0; i < batch; i++) await h.invoke(cmd);
    return (performance.now() - t) / batch;
  };
  (async () => {
    for (let i = 0; i < 10; i++) { await time("get_app_version"); await time("ECHO"); }
    const command = [], echo = [];
    for (let i = 0; i < rounds; i++) { command.push(await time("get_app_version")); echo.push(await time("ECHO")); }
    window.benchOut = {command, echo};
  })();
  return true;
})())";

// The events are sent once the core has taken the page's listen notice.
constexpr const char* kListen = R"((() => {
  window.twHarness.listen("bench:ping", () => window.twHarness.invoke("bench_heard"))
    .then(() => { window.benchListening = true; });
  return true;
})())";

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<double> numbers(const json& array) {
  std::vector<double> out;
  for (const json& x : array) out.push_back(x.get<double>());
  return out;
}

class Bench {
 public:
  explicit Bench(int rounds) : rounds_(rounds) {}

  void handle(AppHandle& app, platform::IpcCall call, platform::IpcReply reply) {
    if (call.cmd == kEcho) return reply(nlohmann::ordered_json("0.1.11"));
    if (call.cmd == "bench_heard") {
      {
        std::lock_guard lock(mu_);
        heard_ = Clock::now();
      }
      cv_.notify_all();
      return reply(nlohmann::ordered_json(nullptr));
    }
    run::invoke_handler(app, std::move(call), std::move(reply));
  }

  void run(platform::Desktop& desktop) {
    PageDriver page(desktop);
    if (!page.wait_true("harness", "!!window.twHarness")) return finish(desktop, "the test page did not load");
    round_trips(page);
    events(page, desktop);
    finish(desktop, "");
  }

 private:
  void round_trips(PageDriver& page) {
    std::string script = kRoundTrips;
    replace_all(script, "ROUNDS", std::to_string(rounds_));
    replace_all(script, "ECHO", kEcho);
    (void)page.eval("harness", script);
    if (!page.wait_true("harness", "!!window.benchOut", std::chrono::minutes(5))) return;
    auto out = page.eval("harness", "window.benchOut");
    if (!out) return;
    const double command = median(numbers((*out)["command"]));
    const double echo = median(numbers((*out)["echo"]));
    std::printf("round trip, median per call: get_app_version %.1f us, echo %.1f us, ratio %.3f\n",
                command * 1000, echo * 1000, echo > 0 ? command / echo : 0);
  }

  void events(PageDriver& page, platform::Desktop& desktop) {
    (void)page.eval("harness", kListen);
    if (!page.wait_true("harness", "!!window.benchListening")) return;
    std::vector<double> back;
    for (int i = 0; i < rounds_ * 4; ++i) {
      std::unique_lock lock(mu_);
      heard_.reset();
      const auto sent = Clock::now();
      (void)desktop.emit_to_pages("bench:ping", "{}");
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return heard_.has_value(); })) break;
      back.push_back(std::chrono::duration<double, std::micro>(*heard_ - sent).count());
    }
    std::printf("event emitted in the core to the page's listener, median: %.1f us (up to the listener's call "
                "back arriving, so one page-to-core message more)\n", median(back));
  }

  void finish(platform::Desktop& desktop, const char* failure) {
    if (*failure) std::fprintf(stderr, "harness_bench: %s\n", failure);
    std::fflush(stdout);
    desktop.exit(*failure ? 1 : 0);
  }

  static void replace_all(std::string& text, std::string_view token, std::string_view by) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
      text.replace(at, token.size(), by);
  }

  int rounds_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Clock::time_point> heard_;
};

}  // namespace
}  // namespace tw::harness

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "harness_bench: no X display; run it under scripts/test-desktop run\n");
    return 1;
  }
  auto& app = *new tw::app::Application();
  auto& bench = *new tw::harness::Bench(rounds);
  tw::platform::Desktop::Handlers handlers;
  handlers.on_ipc = [&](tw::platform::IpcCall call, tw::platform::IpcReply reply) {
    bench.handle(app, std::move(call), std::move(reply));
  };
  auto desktop = tw::platform::make_gtk_desktop(tw::assets::serve, std::move(handlers));
  if (auto made = desktop->create_window({.label = "harness", .page = "harness.html", .title = "harness bench",
                                          .width = 640, .height = 480, .min_size = std::nullopt});
      !made) {
    std::fprintf(stderr, "harness_bench: %s\n", made.error().c_str());
    return 1;
  }
  app.attach(desktop.get());
  const int status = desktop->run([&] { std::thread([&] { bench.run(*desktop); }).detach(); });
  std::fflush(stdout);
  std::_Exit(status);
}
