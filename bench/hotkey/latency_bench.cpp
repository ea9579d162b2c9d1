// From a hotkey press to the first callback of the microphone stream it opens: the real
// X11 grab, HotkeyManager, AudioCapture over PortAudio and the test desktop's PulseAudio
// source (fed with silence at real-time speed while the benchmark runs). Two figures:
// from `xdotool keydown` being started, and from the press reaching the manager.
// Run it through `scripts/test-desktop run build/bench/hotkey/hotkey_latency_bench`.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "audio/capture.h"
#include "config/config.h"
#include "fakes/recording_app.h"
#include "hotkey/manager.h"
#include "pipeline/handle.h"
#include "platform/audio_input.h"
#include "platform/system_desktop.h"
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

void BM_HotkeyToFirstAudioCallback(benchmark::State& state) {
  const char* fifo = std::getenv("TW_TEST_MIC_FIFO");
  if (!fifo) return state.SkipWithError("TW_TEST_MIC_FIFO is not set (run under scripts/test-desktop)");
  auto feeder = tw::proc::spawn({"sh", {"-c", std::string("exec pv -qL 96000 < /dev/zero > '") + fifo + "'"}});
  if (!feeder) return state.SkipWithError(feeder.error().c_str());

  tw::testing::RecordingApp app;
  tw::config::ConfigState config;
  config.config.hotkeys.push_to_talk = "Ctrl+Alt+Shift+H";
  tw::audio::AudioCapture capture({[] { return std::make_unique<StampingHost>(); }});
  auto [pipeline, rx] = tw::pipeline::command_channel();
  app.states_.config = &config;
  app.states_.audio = &capture;
  app.states_.pipeline = &pipeline;
  auto layer = tw::platform::make_system_hotkeys();
  tw::hotkey::HotkeyManager manager(*layer);
  Clock::time_point pressed;
  layer->set_handler([&](const tw::platform::Shortcut& s, tw::platform::ShortcutState st) {
    if (st == tw::platform::ShortcutState::Pressed) pressed = Clock::now();
    manager.on_shortcut(app, s, st);
  });
  manager.register_from_config(app);

  std::vector<double> from_xdotool, from_press;
  for (auto _ : state) {
    first_callback = 0;
    auto t0 = Clock::now();
    auto down = tw::proc::spawn({"xdotool", {"keydown", "ctrl+alt+shift+h"}});
    bool got = tw::testing::pump_until([] { return first_callback.load() != 0; }, std::chrono::seconds(10));
    Clock::time_point t1{Clock::duration(first_callback.load())};
    if (down) down->wait();
    (void)tw::testing::run_pumping({"xdotool", {"keyup", "ctrl+alt+shift+h"}});
    tw::testing::pump_for(std::chrono::milliseconds(300));
    while (rx.try_recv()) {
    }
    if (!got) return state.SkipWithError("no audio callback within 10 s");
    from_xdotool.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    from_press.push_back(std::chrono::duration<double, std::milli>(t1 - pressed).count());
    state.SetIterationTime((t1 - t0).count() / 1e9);
  }
  state.counters["median_ms_from_keydown"] = median(from_xdotool);
  state.counters["median_ms_from_press_event"] = median(from_press);
  feeder->kill_and_wait();
}

BENCHMARK(BM_HotkeyToFirstAudioCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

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
