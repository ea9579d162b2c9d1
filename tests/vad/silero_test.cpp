// The Silero detector on ONNX Runtime with the embedded model, on real speech.

#include <gtest/gtest.h>

#include <algorithm>

#include "vad/session.h"
#include "vad/silero.h"
#include "vad/speech.h"
#include "vad/vad.h"

namespace tw::vad {
namespace {

using testing::noise;
using testing::speak;

constexpr std::size_t kPad = 3 * FRAME;

// Where `part`, cut from `whole` at a frame boundary, starts.
std::optional<std::size_t> offset_of(const std::vector<float>& whole, const std::vector<float>& part) {
  for (std::size_t at = 0; at + part.size() <= whole.size(); at += FRAME)
    if (std::equal(part.begin(), part.end(), whole.begin() + at)) return at;
  return std::nullopt;
}

struct SpeechCase {
  const char* name;
  const char* sentence;
  float noise_floor;  // peak of white noise laid over the whole recording, or 0
};

class RealSpeech : public ::testing::TestWithParam<SpeechCase> {};

TEST_P(RealSpeech, KeepsTheVoicedStretchWithinThePadding) {
  auto speech = speak(GetParam().sentence);
  ASSERT_GT(speech.samples.size(), 32000u);
  if (GetParam().noise_floor > 0) {
    const auto floor = noise(speech.samples.size(), GetParam().noise_floor);
    for (std::size_t i = 0; i < floor.size(); ++i) speech.samples[i] += floor[i];
  }

  ::testing::internal::CaptureStderr();
  const auto kept = gate_step(speech.samples);
  const auto again = gate_step(speech.samples);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no fallback with the real model";

  ASSERT_TRUE(kept.has_value()) << "speech dropped";
  const auto begin = offset_of(speech.samples, *kept);
  ASSERT_TRUE(begin.has_value());
  const std::size_t end = *begin + kept->size();
  EXPECT_LE(*begin, speech.voice_begin);
  EXPECT_GE(*begin + kPad + FRAME, speech.voice_begin) << "kept too much silence before speech";
  EXPECT_GE(end, speech.voice_end);
  EXPECT_LE(end, speech.voice_end + kPad + 4 * FRAME) << "kept too much silence after speech";
  EXPECT_EQ(again, kept) << "a new detector for every utterance gives the same answer";
}

INSTANTIATE_TEST_SUITE_P(
    Vad, RealSpeech,
    ::testing::Values(SpeechCase{"word", "Hello.", 0.0f},
                      SpeechCase{"sentence",
                                 "The quick brown fox jumps over the lazy dog, "
                                 "then rests for a while in the warm afternoon sun.",
                                 0.0f},
                      SpeechCase{"sentence_over_noise_floor", "Please send the report by Friday.", 0.003f}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoSpeechCase {
  const char* name;
  std::vector<float> samples;
};

class NoSpeech : public ::testing::TestWithParam<NoSpeechCase> {};

TEST_P(NoSpeech, IsDroppedByTheModel) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(gate_step(GetParam().samples).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Vad, NoSpeech,
                         ::testing::Values(NoSpeechCase{"silence", std::vector<float>(48000, 0.0f)},
                                           NoSpeechCase{"quiet_noise", noise(48000, 0.005f)},
                                           // Loud enough for the energy fallback to keep it.
                                           NoSpeechCase{"steady_noise", noise(48000, 0.05f)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadModelCase {
  const char* name;
  std::vector<unsigned char> bytes;
};

std::vector<unsigned char> truncated_model() {
  auto m = silero_model();
  return {m.begin(), m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2)};
}

class BadModel : public ::testing::TestWithParam<BadModelCase> {};

TEST_P(BadModel, GivesTheUnavailableLineAndTheEnergyFallback) {
  const auto& bytes = GetParam().bytes;
  auto direct = SileroProbe::create(bytes);
  ASSERT_FALSE(direct.has_value());
  ASSERT_FALSE(direct.error().empty());

  const auto loud = noise(4000, 0.5f);
  ::testing::internal::CaptureStderr();
  auto out = gate_step(loud, [&]() -> Result<std::unique_ptr<SpeechProbe>> {
    auto probe = SileroProbe::create(bytes);
    if (!probe) return fail(probe.error());
    return std::unique_ptr<SpeechProbe>(std::move(*probe));
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "VAD unavailable, degrading to energy heuristic: cannot initialize Silero VAD: " +
                direct.error() + "\n");
  EXPECT_EQ(out, std::optional(loud)) << "the fallback keeps the loud recording whole";
}

INSTANTIATE_TEST_SUITE_P(Vad, BadModel,
                         ::testing::Values(BadModelCase{"empty", {}},
                                           BadModelCase{"not_a_model", {'n', 'o', 'p', 'e', 0, 1, 2}},
                                           BadModelCase{"truncated", truncated_model()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SileroProbe, RejectsFramesOfAnotherSize) {
  auto probe = SileroProbe::create();
  ASSERT_TRUE(probe.has_value()) << probe.error();
  std::vector<float> short_frame(FRAME - 1, 0.0f);
  auto p = (*probe)->prob(short_frame);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), "frame of 511 samples, expected 512");
}

// Reference: one plain run per frame with freshly allocated outputs and the context and
// state handed on by hand. The probe's bound buffers must give the same numbers.
std::vector<float> reference_probs(std::span<const float> samples) {
  auto session = detail::build_session(silero_model());
  EXPECT_TRUE(session.has_value());
  auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::vector<float> input(64 + FRAME, 0.0f), state(256, 0.0f);
  int64_t sr = 16000;
  const int64_t in_shape[] = {1, 576}, state_shape[] = {2, 1, 128};
  const char* in_names[] = {"input", "state", "sr"};
  const char* out_names[] = {"output", "stateN"};
  std::vector<float> probs;
  for (std::size_t at = 0; at + FRAME <= samples.size(); at += FRAME) {
    std::copy(input.end() - 64, input.end(), input.begin());
    std::copy(samples.begin() + at, samples.begin() + at + FRAME, input.begin() + 64);
    Ort::Value in[] = {Ort::Value::CreateTensor<float>(mem, input.data(), input.size(), in_shape, 2),
                       Ort::Value::CreateTensor<float>(mem, state.data(), state.size(), state_shape, 3),
                       Ort::Value::CreateTensor<int64_t>(mem, &sr, 1, nullptr, 0)};
    auto out = (*session)->Run(Ort::RunOptions{nullptr}, in_names, in, 3, out_names, 2);
    probs.push_back(out[0].GetTensorData<float>()[0]);
    std::copy_n(out[1].GetTensorData<float>(), state.size(), state.begin());
  }
  return probs;
}

TEST(SileroProbe, MatchesPlainRunsFrameByFrame) {
  const auto speech = speak("Testing one two three.", 0.3);
  auto probe = SileroProbe::create();
  ASSERT_TRUE(probe.has_value()) << probe.error();
  const auto expected = reference_probs(speech.samples);
  ASSERT_GT(expected.size(), 20u);
  float peak = 0.0f;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto p = (*probe)->prob(std::span(speech.samples).subspan(i * FRAME, FRAME));
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_NEAR(*p, expected[i], 1e-6f) << "frame " << i;
    peak = std::max(peak, *p);
  }
  EXPECT_GT(peak, 0.9f) << "the sentence is recognised as speech";
}

}  // namespace
}  // namespace tw::vad
