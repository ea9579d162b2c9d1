// The gate over scripted probabilities, and the gate step's fallbacks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "vad/scripted_probe.h"
#include "vad/vad.h"

namespace tw::vad {
namespace {

using testing::ScriptedProbe;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Distinct non-zero samples, so a kept range and the zero padding are both visible.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = 1e-4f * static_cast<float>(i + 1);
  return s;
}

std::vector<float> script(std::size_t frames, const std::map<std::size_t, float>& at) {
  std::vector<float> p(frames, 0.1f);
  for (auto [i, v] : at) p[i] = v;
  return p;
}

struct GateCase {
  const char* name;
  std::size_t samples;
  std::map<std::size_t, float> probs;  // frame -> probability; other frames 0.1
  std::optional<std::pair<std::size_t, std::size_t>> kept;  // sample range, or nothing
  GateConfig config{};
};

constexpr std::size_t F = FRAME;

const GateCase kGateCases[] = {
    {"empty", 0, {}, std::nullopt},
    {"one_partial_frame", 300, {{0, 0.9f}}, std::nullopt},
    {"two_full_frames_no_padding_left", 1024, {{0, 0.9f}, {1, 0.9f}}, {{0, 1024}}},
    {"speech_in_5_and_6_of_20", 20 * F, {{5, 0.9f}, {6, 0.9f}}, {{2 * F, 10 * F}}},
    {"speech_at_start", 20 * F, {{0, 0.9f}, {1, 0.9f}}, {{0, 5 * F}}},
    {"speech_in_last_partial_frame", 10 * F + 100, {{9, 0.9f}, {10, 0.9f}}, {{6 * F, 10 * F + 100}}},
    {"silence_between_kept", 20 * F, {{1, 0.9f}, {15, 0.9f}}, {{0, 19 * F}}},
    {"threshold_counts_as_speech", 20 * F, {{8, 0.5f}, {9, 0.5f}}, {{5 * F, 13 * F}}},
    {"just_below_threshold", 20 * F, {{8, 0.4999f}, {9, 0.4999f}}, std::nullopt},
    {"nan_is_not_speech", 20 * F, {{8, kNaN}, {9, 0.9f}}, std::nullopt},
    {"one_speech_frame", 20 * F, {{8, 1.0f}}, std::nullopt},
    {"no_speech", 20 * F, {}, std::nullopt},
    {"all_speech", 4 * F, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 4 * F}}},
    {"min_zero_still_needs_speech", 4 * F, {}, std::nullopt, {0, 3, 0.5f}},
    {"other_config", 20 * F, {{8, 0.7f}, {12, 0.7f}}, {{7 * F, 14 * F}}, {2, 1, 0.6f}},
    {"min_three_frames", 20 * F, {{8, 0.9f}, {12, 0.9f}}, std::nullopt, {3, 3, 0.5f}},
};

class GateTable : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTable, KeepsPaddedVoicedStretch) {
  const GateCase& c = GetParam();
  const auto samples = ramp(c.samples);
  const std::size_t frames = (c.samples + F - 1) / F;
  ScriptedProbe probe(script(frames, c.probs));

  auto voiced = gate_utterance(probe, samples, c.config);

  ASSERT_TRUE(voiced.has_value()) << voiced.error();
  EXPECT_EQ(probe.frames.size(), frames) << "every frame scored once, the probe not called when empty";
  if (!c.kept) {
    EXPECT_FALSE(voiced->has_value());
    return;
  }
  ASSERT_TRUE(voiced->has_value());
  const auto [from, to] = *c.kept;
  EXPECT_EQ(**voiced, std::vector<float>(samples.begin() + from, samples.begin() + to));
}

INSTANTIATE_TEST_SUITE_P(Vad, GateTable, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Gate, FramesReachTheProbeWholeAndTheLastOneZeroPadded) {
  const auto samples = ramp(2 * F + 7);
  ScriptedProbe probe({});
  ASSERT_TRUE(gate_utterance(probe, samples, {}).has_value());

  ASSERT_EQ(probe.frames.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(probe.frames[i], std::vector<float>(samples.begin() + i * F, samples.begin() + (i + 1) * F));
  std::vector<float> last(samples.begin() + 2 * F, samples.end());
  last.resize(F, 0.0f);
  EXPECT_EQ(probe.frames[2], last);
}

TEST(Gate, ProbeFailureEndsTheGateWithItsError) {
  ScriptedProbe probe(std::vector<float>(20, 0.9f), 2);
  auto voiced = gate_utterance(probe, ramp(20 * F), {});
  ASSERT_FALSE(voiced.has_value());
  EXPECT_EQ(voiced.error(), "scripted failure at frame 2");
  EXPECT_EQ(probe.frames.size(), 3u) << "later frames must not be scored";
}

// The gate step with detectors that cannot be built or fail: the unprefixed line, then
// the energy fallback over the whole recording.
struct FallbackCase {
  const char* name;
  std::vector<float> samples;
  bool kept;
};

std::vector<float> with(std::size_t n, std::size_t at, float value) {
  std::vector<float> s(n, 0.005f);
  s[at] = value;
  return s;
}

const FallbackCase kFallbackCases[] = {
    {"empty", {}, false},
    {"all_within_limit", {0.01f, -0.01f, 0.0f, 0.0099f, -0.005f}, false},
    {"one_loud_negative_sample", with(3000, 1777, -0.02f), true},
    {"one_loud_positive_sample", with(3000, 0, 0.0101f), true},
    {"nan_does_not_count", with(3000, 5, kNaN), false},
};

ProbeBuilder unbuildable() {
  return [] { return Result<std::unique_ptr<SpeechProbe>>(fail("no model here")); };
}

ProbeBuilder failing_on_third_frame() {
  return [] {
    return Result<std::unique_ptr<SpeechProbe>>(
        std::make_unique<ScriptedProbe>(std::vector<float>(100, 0.9f), 2));
  };
}

class FallbackTable : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackTable, DetectorUnavailable) {
  const auto& c = GetParam();
  ::testing::internal::CaptureStderr();
  auto out = gate_step(c.samples, unbuildable());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "VAD unavailable, degrading to energy heuristic: cannot initialize Silero VAD: no model here\n");
  if (c.kept) {
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), c.samples.size());
    EXPECT_TRUE(std::equal(out->begin(), out->end(), c.samples.begin()));
  } else {
    EXPECT_FALSE(out.has_value());
  }
}

TEST_P(FallbackTable, DetectorFailsWhileScoring) {
  const auto& c = GetParam();
  if (c.samples.size() <= 2 * F) GTEST_SKIP() << "too short to reach the third frame";
  ::testing::internal::CaptureStderr();
  auto out = gate_step(c.samples, failing_on_third_frame());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "VAD inference failed, degrading to energy heuristic: scripted failure at frame 2\n");
  EXPECT_EQ(out.has_value(), c.kept);
  if (c.kept) {
    EXPECT_EQ(out->size(), c.samples.size()) << "the fallback keeps all samples, untrimmed";
  }
}

INSTANTIATE_TEST_SUITE_P(Vad, FallbackTable, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GateStep, WorkingDetectorIsQuietAndTrims) {
  const auto samples = ramp(20 * F);
  ::testing::internal::CaptureStderr();
  auto out = gate_step(samples, [] {
    return Result<std::unique_ptr<SpeechProbe>>(
        std::make_unique<ScriptedProbe>(script(20, {{5, 0.9f}, {6, 0.9f}})));
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, std::vector<float>(samples.begin() + 2 * F, samples.begin() + 10 * F));
}

}  // namespace
}  // namespace tw::vad
