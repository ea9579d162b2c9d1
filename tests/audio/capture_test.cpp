// AudioCapture over the scripted audio layer: device choice, every start error, the
// deadline and the abandoned start, stream errors, and the callback's conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/capture.h"
#include "audio/ingest.h"
#include "audio/scripted_audio.h"
#include "audio/capture_rig.h"

namespace tw::audio {
namespace {

using namespace std::chrono_literals;
using platform::InputConfig;
using platform::SampleFormat;
using testing::ScriptedDevice;

TEST(Converters, MapDeviceSamplesToFloats) {
  EXPECT_EQ(i16_to_f32(-32768), -1.0f);
  EXPECT_EQ(i16_to_f32(0), 0.0f);
  EXPECT_NEAR(i16_to_f32(32767), 0.99997f, 1e-5);
  EXPECT_EQ(u16_to_f32(32768), 0.0f);
  EXPECT_EQ(u16_to_f32(0), -1.0f);
  EXPECT_NEAR(u16_to_f32(65535), 0.99997f, 1e-5);
  for (float x : {1.5f, -2.0f, 0.25f}) EXPECT_EQ(identity_f32(x), x);  // no clamping
}

TEST(Ingest, AveragesWholeFramesAndSendsOneBufferPerCallback) {
  struct Case {
    unsigned channels;
    std::vector<std::int16_t> samples;
    std::optional<std::vector<float>> sent;
  };
  const Case cases[] = {
      {2, {-32768, 0}, std::vector<float>{-0.5f}},
      {2, {16384, 16384, 0, -16384, 8192}, std::vector<float>{0.5f, -0.25f}},  // partial frame
      {2, {100}, std::nullopt},                                                // no whole frame
      {1, {16384, -16384}, std::vector<float>{0.5f, -0.5f}},
      {3, {3, 3, 3}, std::vector<float>{3.0f / 32768.0f}},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = rt::unbounded<std::vector<float>>();
    CaptureState state(std::move(tx), c.channels);
    state.ingest(std::span<const std::int16_t>(c.samples), i16_to_f32);
    auto got = rx.try_recv();
    EXPECT_EQ(got, c.sent) << c.channels << " channels, " << c.samples.size() << " samples";
    EXPECT_FALSE(rx.try_recv().has_value());
  }
}

TEST(Ingest, DropsTheBufferWhenTheForwarderIsGone) {
  auto [tx, rx] = rt::unbounded<std::vector<float>>();
  CaptureState state(std::move(tx), 1);
  { auto gone = std::move(rx); }
  std::vector<float> samples{0.1f, 0.2f};
  state.ingest(std::span<const float>(samples), identity_f32);
  state.ingest(std::span<const float>(samples), identity_f32);
  EXPECT_TRUE(state.chunk.empty());
}

class CaptureTest : public ::testing::Test, public testing::CaptureRig {
 protected:
  void use_device(ScriptedDevice d) { audio.devices = {std::move(d)}; }
  std::optional<std::vector<float>> next_frames() { return CaptureRig::next_frames(5s); }
  bool wait_log(std::size_t n) {
    for (int i = 0; i < 500 && audio.log().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return audio.log().size() == n;
  }

  testing::ScriptedAudio audio;
  AudioCapture capture{{audio.factory(), 5s}};
};

TEST_F(CaptureTest, DefaultDeviceDeliversMonoFramesUntilStopped) {
  use_device({"mic", InputConfig{2, 16000, SampleFormat::U16}});
  ASSERT_TRUE(capture.start(app));
  std::vector<std::uint16_t> stereo{65535, 32768, 0, 32768, 32768, 32768};
  ASSERT_TRUE(audio.feed(std::span<const std::uint16_t>(stereo)));
  auto frames = next_frames();
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 3u);
  EXPECT_NEAR((*frames)[0], 0.5f, 1e-4);
  EXPECT_EQ((*frames)[1], -0.5f);
  EXPECT_EQ((*frames)[2], 0.0f);
  capture.stop();
  EXPECT_TRUE(audio.wait_open(0));
  EXPECT_EQ(audio.log(), (std::vector<std::string>{"build mic", "play mic", "close mic"}));
}

TEST_F(CaptureTest, NamedDeviceMatchesExactlySkippingUnreadableNames) {
  ScriptedDevice unreadable("USB Mic");
  unreadable.name_unreadable = true;
  audio.devices = {unreadable, {"usb mic"}, {"USB Mic"}};
  set_device_name("USB Mic");
  ASSERT_TRUE(capture.start(app));
  EXPECT_TRUE(audio.wait_open(1));
  set_device_name("USB");
  auto r = capture.start(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input device \"USB\" not found");
  // The failed start closed the first stream and tried no other device.
  EXPECT_EQ(audio.log(), (std::vector<std::string>{"build USB Mic", "play USB Mic", "close USB Mic"}));
}

TEST_F(CaptureTest, HostIsReusedUntilADeviceIsMissing) {
  use_device(ScriptedDevice("mic"));
  ASSERT_TRUE(capture.start(app));
  ASSERT_TRUE(capture.start(app));
  EXPECT_EQ(audio.hosts_made(), 1);
  // A device plugged in later is found by a fresh host.
  audio.devices.push_back(ScriptedDevice("headset"));
  set_device_name("headset");
  ASSERT_TRUE(capture.start(app));
  EXPECT_EQ(audio.hosts_made(), 2);
  EXPECT_EQ(audio.log().back(), "play headset");
}

TEST_F(CaptureTest, PreparedHostServesTheFirstStartAndEachStartMakesAtMostOneHost) {
  use_device(ScriptedDevice("mic"));
  capture.prepare(app);
  for (int i = 0; i < 500 && audio.hosts_made() < 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(audio.hosts_made(), 1) << "prepare made no host";
  ASSERT_TRUE(capture.start(app));
  ASSERT_TRUE(capture.start(app));
  EXPECT_EQ(audio.hosts_made(), 1) << "the starts did not use the prepared host";
  // A device that is not there: one fresh look per start, never two.
  set_device_name("headset");
  for (int press = 1; press <= 3; ++press) {
    EXPECT_FALSE(capture.start(app));
    EXPECT_EQ(audio.hosts_made(), 1 + press) << "press " << press;
  }
  // After a failed start the next one sees the devices afresh, and then keeps that host.
  set_device_name(std::nullopt);
  audio.devices[0].build_error = "gone";
  EXPECT_FALSE(capture.start(app));
  EXPECT_EQ(audio.hosts_made(), 5);
  audio.devices[0].build_error.reset();
  ASSERT_TRUE(capture.start(app));
  ASSERT_TRUE(capture.start(app));
  EXPECT_EQ(audio.hosts_made(), 6);
}

TEST_F(CaptureTest, StartErrorsLeaveNoStreamOpen) {
  const InputConfig mono{1, 16000, SampleFormat::F32};
  struct Case {
    const char* what;
    std::optional<std::string> name;
    std::function<void(testing::ScriptedAudio&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"enumeration", "mic", [](auto& a) { a.enumerate_error = "boom"; },
       "could not enumerate input devices: boom"},
      {"no default", std::nullopt, [](auto& a) { a.default_device.reset(); },
       "no input device available"},
      {"config", std::nullopt, [](auto& a) { a.devices[0].config = Failure("busy"); },
       "could not read default input config: busy"},
      {"zero channels", std::nullopt,
       [](auto& a) { a.devices[0].config = InputConfig{0, 16000, SampleFormat::F32}; },
       "input device reports zero channels"},
      {"format", std::nullopt,
       [](auto& a) { a.devices[0].config = InputConfig{1, 16000, SampleFormat::I32}; },
       "unsupported input sample format: i32"},
      {"build", std::nullopt, [](auto& a) { a.devices[0].build_error = "gone"; },
       "could not build input stream: gone"},
      {"play", std::nullopt, [](auto& a) { a.devices[0].play_error = "denied"; },
       "could not start input stream: denied"},
  };
  for (const auto& c : cases) {
    audio.devices = {{"mic", mono}};
    audio.default_device = 0;
    audio.enumerate_error.reset();
    c.setup(audio);
    set_device_name(c.name);
    auto r = capture.start(app);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(audio.feed(std::span<const float>())) << c.what << ": a stream is open";
  }
}

TEST_F(CaptureTest, FailedBuildStillFlushesTheForwarder) {
  ScriptedDevice device("mic", InputConfig{1, 48000, SampleFormat::F32});
  device.build_error = "gone";
  use_device(device);
  ASSERT_FALSE(capture.start(app));
  auto frames = next_frames();
  ASSERT_TRUE(frames);
  // Two blocks of 1024 at 48 kHz, less the converter's filter delay.
  EXPECT_GT(frames->size(), 300u);
  EXPECT_LE(frames->size(), 683u);
  for (float v : *frames) ASSERT_EQ(v, 0.0f);
}

TEST_F(CaptureTest, SecondStartClosesTheFirstStreamBeforeOpeningAgain) {
  use_device({"mic", InputConfig{1, 48000, SampleFormat::F32}});
  ASSERT_TRUE(capture.start(app));
  ASSERT_TRUE(capture.start(app));
  EXPECT_EQ(audio.log(), (std::vector<std::string>{"build mic", "play mic", "close mic",
                                                   "build mic", "play mic"}));
  // The first stream's forwarder flushed and ended.
  EXPECT_TRUE(next_frames());
}

TEST_F(CaptureTest, StopWithoutStreamDoesNothing) {
  capture.stop();
  capture.stop();
  use_device(ScriptedDevice("mic"));
  ASSERT_TRUE(capture.start(app));
  EXPECT_EQ(audio.log(), (std::vector<std::string>{"build mic", "play mic"}));
}

TEST_F(CaptureTest, DeviceThatDoesNotAnswerTimesOutAndIsClosedOnceItOpens) {
  AudioCapture slow{{audio.factory(), 200ms}};
  use_device(ScriptedDevice("mic"));
  audio.hold_builds();
  auto r = slow.start(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "audio device did not respond within 5s; check the microphone");
  audio.release_builds();
  ASSERT_TRUE(wait_log(3));
  EXPECT_EQ(audio.log(), (std::vector<std::string>{"build mic", "play mic", "close mic"}));
  // The queued stop finds nothing; the next start opens normally.
  ASSERT_TRUE(slow.start(app));
  EXPECT_TRUE(audio.wait_open(1));
}

TEST_F(CaptureTest, StreamErrorsEmitMicErrorsAndRecordingGoesOn) {
  use_device(ScriptedDevice("mic"));
  ASSERT_TRUE(capture.start(app));
  ASSERT_TRUE(audio.fail("overrun"));
  ASSERT_TRUE(audio.fail("overrun"));
  auto events = app.events_named("error");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload,
            (nlohmann::json{{"code", "mic"}, {"message", "microphone stream error: overrun"}}));
  std::vector<float> samples{0.25f};
  ASSERT_TRUE(audio.feed(std::span<const float>(samples)));
  EXPECT_EQ(next_frames(), samples);
}

TEST_F(CaptureTest, TestScriptModeOpensNoDevice) {
  app.states_.test_mode = true;
  use_device(ScriptedDevice("mic"));
  EXPECT_TRUE(capture.start(app));
  EXPECT_EQ(audio.hosts_made(), 0);
}

}  // namespace
}  // namespace tw::audio
