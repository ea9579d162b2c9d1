// From a hotkey press to the first callback of the microphone stream it opens: the real
// X11 grab, HotkeyManager, AudioCapture over PortAudio and the test desktop's PulseAudio
// source (fed with silence at real-time speed while the benchmark runs). Two figures:
// from `xdotool keydown` being started, and from the press reaching the manager; for
// presses after the first and for the first press after start-up.
// Run it through `scripts/test-desktop run build/bench/hotkey/hotkey_latency_bench`.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/capture.h"
#include "config/config.h"
#include "fakes/recording_app.h"
#include "hotkey/manager.h"
#include "pipeline/handle.h"
#include "platform/audio_input.h"
#include "platform/linux/x11_hotkeys.h"
#include "x11/support.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<Clock::rep> first_callback{0};

// PortAudio with the first data callback of each stream time-stamped.
class StampingDevice : public tw::platform::InputDevice {
 public:
  explicit StampingDevice(std::unique_ptr<tw::platform::InputDevice> d) : d_(std::move(d)) {}
  tw::Result<std::string> name() const override { return d_->name(); }
  tw::Result<tw::platform::InputConfig> default_input_config() const override { return d_->default_input_config(); }
  tw::Result<std::unique_ptr<tw::platform::InputStream>> build_input_stream(const tw::platform::InputConfig& c,
                                                                          tw::platform::DataCallback data,
                                                                          tw::platform::ErrorCallback error) override {
    return d_->build_input_stream(c, [data](tw::platform::SampleBuffer b) {
      Clock::rep none = 0;
      first_callback.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
      data(b);
    }, std::move(error));
  }

 private:
  std::unique_ptr<tw::platform::InputDevice> d_;
};

class StampingHost : public tw::platform::AudioHost {
 public:
  StampingHost() : h_(tw::platform::portaudio_host()) {}
  tw::Result<std::vector<std::unique_ptr<tw::platform::InputDevice>>> input_devices() override {
    return h_->input_devices();
  }
  std::unique_ptr<tw::platform::InputDevice> default_input_device() override {
    auto d = h_->default_input_device();
    return d ? std::make_unique<StampingDevice>(std::move(d)) : nullptr;
  }

 private:
  std::unique_ptr<tw::platform::AudioHost> h_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The desktop's microphone fed with silence, the real hotkey layer and HotkeyManager over
// an AudioCapture that the benchmark may replace between presses.
struct Rig {
  tw::testing::RecordingApp app;
  tw::config::ConfigState config;
  std::unique_ptr<tw::audio::AudioCapture> capture = fresh_capture();
  std::pair<tw::pipeline::PipelineHandle, tw::rt::Receiver<tw::pipeline::PipelineCmd>> channel =
      tw::pipeline::command_channel();
  std::unique_ptr<tw::platform::HotkeyLayer> layer = tw::platform::make_x11_hotkeys();
  tw::hotkey::HotkeyManager manager{*layer};
  Clock::time_point pressed;

  static std::unique_ptr<tw::audio::AudioCapture> fresh_capture() {
    return std::make_unique<tw::audio::AudioCapture>(
        tw::audio::CaptureOptions{[] { return std::make_unique<StampingHost>(); }});
  }

  Rig() {
    config.config.hotkeys.push_to_talk = "Ctrl+Alt+Shift+H";
    app.states_.config = &config;
    app.states_.audio = capture.get();
    app.states_.pipeline = &channel.first;
    layer->set_handler([this](const tw::platform::Shortcut& s, tw::platform::ShortcutState st) {
      if (st == tw::platform::ShortcutState::Pressed) pressed = Clock::now();
      manager.on_shortcut(app, s, st);
    });
    manager.register_from_config(app);
  }
  // The old control thread is detached: it must have ended PortAudio before the new one
  // starts it, or the new host sees no devices.
  void replace_capture() {
    app.states_.audio = nullptr;
    capture.reset();
    tw::testing::pump_for(std::chrono::seconds(1));
    capture = fresh_capture();
    app.states_.audio = capture.get();
  }

  // One hold of the hotkey: milliseconds from xdotool's keydown and from the press event to
  // the stream's first callback, or nothing when no callback came.
  std::optional<std::pair<double, double>> press() {
    first_callback = 0;
    auto t0 = Clock::now();
    auto down = tw::proc::spawn({"xdotool", {"keydown", "ctrl+alt+shift+h"}});
    bool got = tw::testing::pump_until([] { return first_callback.load() != 0; }, std::chrono::seconds(10));
    Clock::time_point t1{Clock::duration(first_callback.load())};
    if (down) down->wait();
    (void)tw::testing::run_pumping({"xdotool", {"keyup", "ctrl+alt+shift+h"}});
    tw::testing::pump_for(std::chrono::milliseconds(300));
    while (channel.second.try_recv()) {
    }
    if (!got) return std::nullopt;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return std::pair{ms(t1 - t0), ms(t1 - pressed)};
  }
};

std::optional<tw::proc::Child> feed_silence(benchmark::State& state) {
  const char* fifo = std::getenv("TW_TEST_MIC_FIFO");
  if (!fifo) {
    state.SkipWithError("TW_TEST_MIC_FIFO is not set (run under scripts/test-desktop)");
    return std::nullopt;
  }
  auto feeder = tw::proc::spawn({"sh", {"-c", std::string("exec pv -qL 96000 < /dev/zero > '") + fifo + "'"}});
  if (!feeder) {
    state.SkipWithError(feeder.error().c_str());
    return std::nullopt;
  }
  return std::move(*feeder);
}

// Presses after the first, on one AudioCapture.
// Each press's times from `xdotool keydown` and from the press event, in ms; the first
// is the iteration's time, and both medians are reported.
struct PressTimes {
  std::vector<double> from_xdotool, from_press;
  void add(benchmark::State& state, const std::pair<double, double>& t) {
    from_xdotool.push_back(t.first);
    from_press.push_back(t.second);
    state.SetIterationTime(t.first / 1e3);
  }
  void report(benchmark::State& state) const {
    state.counters["median_ms_from_keydown"] = median(from_xdotool);
    state.counters["median_ms_from_press_event"] = median(from_press);
  }
};

void BM_HotkeyToFirstAudioCallback(benchmark::State& state) {
  auto feeder = feed_silence(state);
  if (!feeder) return;
  Rig rig;
  (void)rig.press();  // the first press is the next benchmark's
  PressTimes times;
  for (auto _ : state) {
    auto t = rig.press();
    if (!t) return state.SkipWithError("no audio callback within 10 s");
    times.add(state, *t);
  }
  times.report(state);
  feeder->kill_and_wait();
}

// The first press on a new AudioCapture, one second after it was made as start-up makes
// it: with the host prepared then (argument 1), or left to the first start (0).
void BM_FirstPressAfterStartUp(benchmark::State& state) {
  auto feeder = feed_silence(state);
  if (!feeder) return;
  Rig rig;
  PressTimes times;
  for (auto _ : state) {
    rig.replace_capture();
    if (state.range(0) != 0) rig.capture->prepare(rig.app);
    tw::testing::pump_for(std::chrono::seconds(2));
    auto t = rig.press();
    if (!t) return state.SkipWithError("no audio callback within 10 s");
    times.add(state, *t);
  }
  times.report(state);
  feeder->kill_and_wait();
}

BENCHMARK(BM_HotkeyToFirstAudioCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstPressAfterStartUp)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
