#include <signal.h>

#include <cstdio>
#include <thread>

#include <httplib.h>

#include "measure.h"
#include "parts.h"
#include "shell/fixture.h"
#include "shell/microphone.h"
#include "stt/binary.h"
#include "stt/support.h"
#include "vad/speech.h"
#include "x11/support.h"

// Last: Xlib's macros (Success, None, Bool) clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tw::shell::bench {

using namespace testing;

namespace {

const char* kHotkey[] = {"Control_L", "Alt_L", "d"};

// Presses or releases the push-to-talk keys through XTest; the moment the server has them.
Clock::time_point keys(Display* d, bool press) {
  for (int i = 0; i < 3; ++i) {
    const char* name = kHotkey[press ? i : 2 - i];
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), press, CurrentTime);
  }
  XSync(d, False);
  return Clock::now();
}

struct Rig {
  Home home;
  Microphone mic{"bench"};
  SpeechServer server = SpeechServer::sphinx();
  std::vector<float> speech = vad::testing::speak("hello world").samples;
  Display* display = XOpenDisplay(nullptr);
  ~Rig() { XCloseDisplay(display); }

  std::unique_ptr<App> start(EnvChanges env) {
    nlohmann::json c = onboarded();
    c["cleanup"] = {{"ollamaUrl", "http://127.0.0.1:" + std::to_string(*stt::free_port())}};
    home.write_config(c);
    for (auto& e : mic.env()) env.push_back(e);
    auto app = std::make_unique<App>(home, &server, Launch{.env = env, .tied = false});
    auto tray = app->wait_for_line(kReadyLine) ? Tray::of(app->pid()) : std::nullopt;
    if (!tray || !settled_server(*app, server, *tray)) return nullptr;
    return app;
  }

  // One dictation into a fresh window; release to the text's arrival in ms.
  std::optional<double> dictate(App& app) {
    tw::testing::TestWindow target;
    XProbe x;
    auto pill = x.find(app.pid(), kPillTitle);
    if (!target.ready() || !pill) return std::nullopt;
    keys(display, true);
    if (!eventually([&] { return x.viewable(*pill); })) return std::nullopt;
    mic.play(speech);
    auto released = keys(display, false);
    std::optional<Clock::time_point> arrived;
    for (auto limit = released + 20s; Clock::now() < limit && !arrived;) {
      if (!target.text().empty()) arrived = Clock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    eventually([&] { return !x.viewable(*pill); });
    if (!arrived || target.text() != "Hello world.") return std::nullopt;
    return ms_between(released, *arrived);
  }
};

// POSTs the WAV to a bare server of the same program, `rounds` times; the median.
double bare_request(const SpeechServer& server, const std::string& wav, int rounds) {
  auto port = stt::free_port();
  auto child = proc::spawn({server.program().string(),
                            {"-m", server.model().string(), "--host", "127.0.0.1", "--port", std::to_string(*port)},
                            {}, proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
  if (!child || !eventually([&] { return server_answers(child->pid()); }, 30s)) return 0;
  httplib::Client client("127.0.0.1", *port);
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    httplib::MultipartFormDataItems form = {{"file", wav, "audio.wav", "audio/wav"},
                                            {"response_format", "json", "", ""}};
    auto start = Clock::now();
    auto res = client.Post("/inference", form);
    if (res && res->status == 200) times.push_back(ms_between(start, Clock::now()));
  }
  child->kill_and_wait();
  return median(times);
}

}  // namespace

void release_to_text(int rounds) {
  Rig rig;
  std::string wav;
  {
    // One dictation with the utterance written out, for the reference request.
    auto app = rig.start({{"TW_DUMP_UTTERANCES", "1"}, {"TMPDIR", rig.home.data_dir().string()}});
    if (!app || !rig.dictate(*app)) {
      std::printf("release to text: the calibration dictation failed\n");
      return;
    }
    wav = stt::testing::read_file(rig.home.data_dir() / ("tw-utterance-" + std::to_string(app->pid()) + ".wav"));
    app->stop(SIGTERM);
  }
  std::vector<double> times, stt_ms;
  auto app = rig.start({});
  for (int i = 0; app && i < rounds; ++i) {
    auto lines_before = app->lines().size();
    if (auto t = rig.dictate(*app)) times.push_back(*t);
    auto lines = app->lines();
    for (auto l = lines.begin() + static_cast<long>(lines_before); l != lines.end(); ++l)
      if (auto at = l->find(" stt="); at != std::string::npos) stt_ms.push_back(std::stod(l->substr(at + 5)));
  }
  double bare = bare_request(rig.server, wav, std::max(rounds, 5));
  std::printf("key release -> text (paste), medians of %zu rounds (ms):\n", times.size());
  std::printf("  release -> \"Hello world.\" in the window %8.1f\n", median(times));
  std::printf("  the program's own stt time (timings line) %8.1f\n", median(stt_ms));
  std::printf("  bare request of the same audio           %8.1f  (%zu bytes of WAV)\n", bare, wav.size());
  std::printf("  over the bare request                    %+8.1f  (target: the gate's time + 30)\n",
              median(times) - bare);
}

}  // namespace tw::shell::bench
