// The pipeline's fixed texts and payload shapes, byte for byte.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/events.h"
#include "pipeline/utterance.h"

namespace tw::pipeline {
namespace {

TEST(PayloadTest, RecordsKeepDeclaredOrderAndMapsSortTheirKeys) {
  EXPECT_EQ(to_json(PillStatePayload{PillState::Transcribing}).dump(), R"({"state":"transcribing"})");
  EXPECT_EQ(to_json(PipelineResultPayload{"raw", "Clean.", 42, ""}).dump(),
            R"({"rawTranscript":"raw","cleanedText":"Clean.","durationMs":42,"targetApp":""})");
  EXPECT_EQ(error_payload("stt", "boom").dump(), R"({"code":"stt","message":"boom"})");
  EXPECT_EQ(navigate_payload("Models").dump(), R"({"tab":"Models"})");
}

TEST(PayloadTest, PillStatesAreLowerCaseWords) {
  std::vector<std::string> words;
  for (auto s : {PillState::Idle, PillState::Listening, PillState::Transcribing, PillState::Injecting,
                 PillState::Error})
    words.emplace_back(to_word(s));
  EXPECT_EQ(words, (std::vector<std::string>{"idle", "listening", "transcribing", "injecting", "error"}));
}

TEST(MicLevelTest, LevelIsComputedAndWrittenInSinglePrecision) {
  EXPECT_EQ(chunk_rms({}), 0.0f);
  std::vector<float> three_four = {3.0f, -4.0f};
  EXPECT_EQ(chunk_rms(three_four), std::sqrt(12.5f));

  // One loud sample, then a thousand squares of 1 that a float sum of 1e8 cannot hold:
  // a double accumulator would give a different level.
  std::vector<float> chunk(1001, 1.0f);
  chunk[0] = 10000.0f;
  float expected = std::sqrt(1e8f / 1001.0f);
  EXPECT_EQ(chunk_rms(chunk), expected);
  EXPECT_NE(static_cast<float>(std::sqrt((1e8 + 1000.0) / 1001.0)), expected);

  // The 32-bit value's shortest form, not its binary expansion as a double.
  EXPECT_EQ(to_json(MicLevelPayload{0.1f}).dump(), R"({"rms":0.1})");
  EXPECT_EQ(to_json(MicLevelPayload{0.0f}).dump(), R"({"rms":0.0})");
  EXPECT_EQ(static_cast<float>(to_json(MicLevelPayload{expected}).at("rms").get<double>()), expected)
      << "reads back as the same float";
}

TEST(ErrorTextTest, ModelLanguageTexts) {
  EXPECT_EQ(model_language_message("de"),
            "Your speech model only understands English, but your dictation language is \"de\". "
            "Open Models and install a matching model (NB-Vadader for Norwegian).");
  EXPECT_EQ(model_language_diagnostic("base.en-q5", "de"),
            "model \"base.en-q5\" is English-only but language is \"de\"; refusing to transcribe "
            "(would be garbage)");
}

TEST(ErrorTextTest, FocusChangedLineShowsTheStartAppInDebugForm) {
  std::string gap(18, ' ');
  struct Case {
    std::optional<std::string> app;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{
           {"org.example.Editor", R"(Some("org.example.Editor"))"},
           {R"(say "hi")", R"(Some("say \"hi\""))"},
           {R"(C:\apps\x)", R"(Some("C:\\apps\\x"))"},
           {"tab\there\nnew", R"(Some("tab\there\nnew"))"},
           {std::string("bell\x07"), R"(Some("bell\u{7}"))"},
           {"Grüße", R"(Some("Grüße"))"},
           {std::nullopt, "None"},
       }) {
    EXPECT_EQ(focus_changed_diagnostic(c.app),
              "focus changed during transcription; injection skipped" + gap + "(start_app=" + c.shown + ")");
  }
}

TEST(ErrorTextTest, InjectionErrorsAreClassifiedInOrderAndCaseSensitively) {
  struct Case {
    std::string error;
    std::string code;
  };
  for (const auto& c : std::vector<Case>{
           {"focus-changed: the frontmost app is now x", "focus-changed"},
           {"focus-changed and Accessibility both", "focus-changed"},
           {"Accessibility permission not granted — enable Tavlo Vadader in System Settings > "
            "Privacy & Security > Accessibility",
            "permission"},
           {"accessibility in lower case", "inject"},
           {"Focus-Changed", "inject"},
           {"clipboard write failed: no owner", "inject"},
       }) {
    EXPECT_EQ(injection_error_code(c.error), c.code) << c.error;
  }
}

}  // namespace
}  // namespace tw::pipeline
