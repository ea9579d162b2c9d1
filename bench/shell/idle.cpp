#include <signal.h>

#include <cstdio>
#include <thread>

#include "measure.h"
#include "parts.h"
#include "rig.h"
#include "shell/fixture.h"
#include "x11/support.h"

namespace tw::shell::bench {

using namespace testing;

namespace {

// Time for the start-up's or a dictation's last work (page loads, paints, the pill's
// hide) to end before a stretch is measured.
constexpr auto kSettle = 5s;

void idle_stretch(Rig& rig, App& app, int seconds, const char* what) {
  std::this_thread::sleep_for(kSettle);
  Watch w = rig.watch(app);
  w.start();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("idle over %d s %s, the pill hidden:\n", seconds, what);
  w.report(seconds, 5);
}

// The program on `rig`, settled; nothing (and a line saying so) when it did not settle.
std::unique_ptr<App> settled(Rig& rig, const Program& program, const char* what) {
  rig.program = program;
  auto app = rig.start();
  if (!app) nothing_to_compare(what, "the program did not settle");
  return app;
}

}  // namespace

bool idle(int seconds, const Program& program) {
  Rig rig;
  auto app = settled(rig, program, "idle");
  if (!app) return false;
  idle_stretch(rig, *app, seconds, "after the start");
  if (!rig.dictate(*app)) return nothing_to_compare("idle", "the dictation failed");
  idle_stretch(rig, *app, seconds, "after one dictation");
  app->stop(SIGTERM);
  return true;
}

bool recording(int seconds, const Program& program) {
  Rig rig;
  auto app = settled(rig, program, "recording");
  if (!app) return false;
  std::this_thread::sleep_for(kSettle);
  tw::testing::TestWindow target;
  XProbe x;
  auto pill = x.find(app->pid(), kPillTitle);
  if (!target.ready() || !pill) return nothing_to_compare("recording", "no pill or no target window");
  rig.keys(true);
  if (!eventually([&] { return x.viewable(*pill); })) {
    rig.keys(false);
    return nothing_to_compare("recording", "the pill did not show");
  }
  // The phrase over and over, so the level moves as it does while someone speaks.
  std::vector<float> audio;
  while (audio.size() < static_cast<std::size_t>(seconds) * Microphone::kRate)
    audio.insert(audio.end(), rig.speech.begin(), rig.speech.end());
  audio.resize(static_cast<std::size_t>(seconds) * Microphone::kRate);
  Watch w = rig.watch(*app);
  w.start();
  auto start = Clock::now();
  rig.mic.play(audio);
  double measured = ms_between(start, Clock::now()) / 1000.0;
  std::printf("recording %.1f s (push-to-talk held, speech into the microphone):\n", measured);
  w.report(measured, 5);
  rig.keys(false);
  eventually([&] { return !x.viewable(*pill); }, 30s);
  app->stop(SIGTERM);
  return true;
}

}  // namespace tw::shell::bench
