// The PortAudio backend against the test desktop's PulseAudio: audio fed at real-time
// speed into a pipe source comes out of AudioCapture at 16 kHz, whatever the source's rate
// and channels; a device name that no device reports gives its error.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <thread>

#include "audio/capture.h"
#include "audio/pulse_source.h"
#include "audio/capture_rig.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

// ALSA keeps its parsed configuration for the life of the process, and the plugins it
// loads while listing devices keep theirs; they are pinned here, so that the leak checker
// can name them after ALSA has unloaded them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libasound.so\nleak:libasound_module_\nleak:libpulse\n";
}
[[maybe_unused]] static const bool alsa_plugins_pinned = [] {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu/alsa-lib", ec)) {
    if (e.path().filename().string().starts_with("libasound_module_pcm_")) {
      dlopen(e.path().c_str(), RTLD_NOW | RTLD_NODELETE);
    }
  }
  return true;
}();

namespace tw::audio {
namespace {

using namespace std::chrono_literals;

constexpr double kLead = 0.3, kTone = 1.5;  // seconds of silence around the tone

// s16le: silence, a 1 kHz tone at half scale on every channel, silence.
void write_feed(const std::filesystem::path& path, unsigned rate, unsigned channels) {
  std::ofstream f(path, std::ios::binary);
  auto frames = [&](double s) { return static_cast<std::size_t>(s * rate); };
  std::size_t total = frames(kLead) * 2 + frames(kTone);
  for (std::size_t i = 0; i < total; ++i) {
    double t = double(i) / rate - kLead;
    bool on = i >= frames(kLead) && i < frames(kLead) + frames(kTone);
    auto v = static_cast<std::int16_t>(on ? 16384 * std::sin(2 * std::numbers::pi * 1000 * t) : 0);
    for (unsigned c = 0; c < channels; ++c) f.write(reinterpret_cast<const char*>(&v), 2);
  }
}

class PortAudioCapture : public ::testing::Test, public testing::CaptureRig {
 protected:

  // Records while `source` is fed at its byte rate; gives every 16 kHz sample received.
  std::vector<float> record(const testing::PipeSource& source, unsigned rate, unsigned channels) {
    auto feed = dir.path() / "feed.raw";
    write_feed(feed, rate, channels);
    testing::ScopedEnv pick("PULSE_SOURCE", source.name());
    auto started = capture.start(app);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (!started) return {};
    std::string pv = "pv -qL " + std::to_string(rate * channels * 2) + " < '" + feed.string() +
                     "' > '" + source.fifo().string() + "'";
    EXPECT_EQ(std::system(pv.c_str()), 0);
    std::this_thread::sleep_for(300ms);  // what is still on its way through the server
    capture.stop();
    std::vector<float> got;
    while (auto frames = next_frames(1s)) got.insert(got.end(), frames->begin(), frames->end());
    return got;
  }

  testing::TempDir dir{"tw-audio-pa"};
  AudioCapture capture;
};

TEST_F(PortAudioCapture, SourcesOfAnyRateAndChannelsComeOutAt16k) {
  struct Case {
    unsigned rate, channels;
    std::optional<std::string> device;
  };
  const Case cases[] = {{48000, 2, std::nullopt}, {44100, 1, "pulse"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    std::string tag = std::to_string(n++);
    testing::PipeSource source(tag, dir.path() / ("mic" + tag), c.rate, c.channels);
    ASSERT_TRUE(source.loaded());
    set_device_name(c.device);
    auto got = record(source, c.rate, c.channels);
    // The tone spans its 1.5 s at 16 kHz, at its level: nothing lost, nothing doubled. A
    // wrong rate anywhere (44.1 taken for 48 kHz) is off by 8 %; 4 % leaves room for an
    // overrun on a busy machine.
    std::size_t first = got.size(), last = 0;
    float peak = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (std::fabs(got[i]) > 0.25f) first = std::min(first, i), last = i;
      peak = std::max(peak, std::fabs(got[i]));
    }
    ASSERT_LT(first, last);
    EXPECT_NEAR(double(last - first), kTone * 16000, 0.04 * kTone * 16000);
    EXPECT_NEAR(peak, 0.5, 0.05);
  }
}

TEST_F(PortAudioCapture, UnknownDeviceNameIsAnError) {
  set_device_name("no such microphone");
  auto r = capture.start(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input device \"no such microphone\" not found");
}

TEST_F(PortAudioCapture, AlsaAndJackPrintNothingOfTheirOwn) {
  // Standard error goes to a file while the layer scans the devices: for a start whose
  // device is missing (a fresh scan) and for one that opens the default device.
  auto log = dir.path() / "stderr.txt";
  int saved = ::dup(2);
  FILE* f = std::fopen(log.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ::dup2(::fileno(f), 2);
  set_device_name("no such microphone");
  bool missing_failed = !capture.start(app);
  set_device_name(std::nullopt);
  bool opened = capture.start(app).has_value();
  capture.stop();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(f);
  EXPECT_TRUE(missing_failed);
  EXPECT_TRUE(opened);
  std::ifstream in(log);
  std::vector<std::string> chatter;
  for (std::string line; std::getline(in, line);) {
    bool ours = line.starts_with("tavlo-whisper: ");
    bool theirs = line.find("ALSA lib") != std::string::npos || line.find("jack") != std::string::npos ||
                  line.find("Jack") != std::string::npos;
    if (!ours && theirs) chatter.push_back(line);
  }
  EXPECT_TRUE(chatter.empty()) << chatter.size() << " lines, the first: " << chatter.front();
}

// A capture's control thread drops its host on its own time, while another thread may be
// making one; PortAudio's start and end are not safe to run at once.
TEST(PortAudioHost, HostsMadeAndDroppedOnTwoThreadsAtOnceEachSeeTheDefaultDevice) {
  std::atomic<int> missing{0};
  auto churn = [&] {
    for (int i = 0; i < 15; ++i) {
      auto host = platform::portaudio_host();
      if (host->default_input_device() == nullptr) ++missing;
    }
  };
  std::thread other(churn);
  churn();
  other.join();
  EXPECT_EQ(missing.load(), 0);
}

TEST(PortAudioHost, DefaultDeviceConfigIsAtMostStereoFloat) {
  auto host = platform::portaudio_host();
  auto device = host->default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config);
  EXPECT_GE(config->channels, 1);
  EXPECT_LE(config->channels, 2);
  EXPECT_GT(config->sample_rate, 0u);
  EXPECT_EQ(config->format, platform::SampleFormat::F32);
}

}  // namespace
}  // namespace tw::audio
