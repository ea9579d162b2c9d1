// The whole road of one dictation, Start -> Frames -> Stop -> result, against the real
// whisper-server with the generated model and the real speech gate on espeak-ng speech;
// only the desktop services are fakes. One test per row of the pill-state sequences.
// The generated model answers " w500" a few times and reports Norwegian, whatever it hears.

#include <functional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fake_ollama.h"
#include "fakes/scoped_env.h"
#include "pipeline/rig.h"
#include "rules/rules.h"
#include "stt/support.h"
#include "vad/speech.h"

namespace tw::pipeline::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using tw::testing::FakeOllama;
using tw::testing::ScopedEnv;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class RoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("tw-road");
    stt::testing::make_real_model(*dir_ / "ggml-test.bin");
    // A copy of the server of our own, so no other test's orphan sweep takes it for one.
    stt::testing::copy_executable(stt::testing::real_server(), *dir_ / "whisper-server");
    bin_ = new ScopedEnv("TW_WHISPER_BIN", (*dir_ / "whisper-server").string());
    model_ = new ScopedEnv("TW_MODEL_PATH", (*dir_ / "ggml-test.bin").string());
    speech_ = new std::vector<float>(vad::testing::speak("hello world, this is a dictation test").samples);
    engine_ = new stt::SttEngine();
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete speech_;
    delete model_;
    delete bin_;
    delete dir_;
  }

  RoadTest() { rig.desktop.set_frontmost("org.example.Editor"); }

  // Dictates the speech with standard error captured; the system's own lines of it.
  Strings dictate() {
    ::testing::internal::CaptureStderr();
    result = rig.dictate(*speech_);
    return own_lines(::testing::internal::GetCapturedStderr());
  }

  nlohmann::json only(std::string_view event) {
    auto events = rig.app.events_named(event);
    EXPECT_EQ(events.size(), 1u) << event;
    return events.empty() ? nlohmann::json() : events[0].payload;
  }

  static TempDir* dir_;
  static ScopedEnv* bin_;
  static ScopedEnv* model_;
  static std::vector<float>* speech_;
  static stt::SttEngine* engine_;

  Rig rig{engine_};
  UtteranceResult result;
};

TempDir* RoadTest::dir_ = nullptr;
ScopedEnv* RoadTest::bin_ = nullptr;
ScopedEnv* RoadTest::model_ = nullptr;
std::vector<float>* RoadTest::speech_ = nullptr;
stt::SttEngine* RoadTest::engine_ = nullptr;

TEST_F(RoadTest, SuccessPastesTheTextReportsTimingsAndRecordsHistory) {
  rig.desktop.set_clipboard("what was there before");
  auto lines = dictate();
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "transcribing", "injecting", "idle"}));
  EXPECT_THAT(result.raw, HasSubstr("w500"));
  EXPECT_EQ(result.cleaned, result.raw) << "intensity none keeps the trimmed transcript";
  EXPECT_EQ(result.language, "no");
  EXPECT_EQ(rig.desktop.pasted(), Strings{result.cleaned});
  EXPECT_EQ(rig.desktop.clipboard_text(), "what was there before");
  EXPECT_EQ(rig.injection_text(), "") << "emptied after a successful injection";
  EXPECT_THAT(rig.app.events_named("error"), IsEmpty());

  auto timings = only("pipeline:timings");
  EXPECT_THAT(timings.dump(), StartsWith(R"({"audioSeconds":)"));
  EXPECT_EQ(timings.at("model"), "base.en-q5");
  auto samples = std::llround(timings.at("audioSeconds").get<double>() * 16000.0);
  EXPECT_LT(samples, static_cast<long long>(speech_->size())) << "only the voiced stretch is sent";
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m,
                               std::regex(R"(tavlo-whisper: timings model=base\.en-q5 stt=(\d+)ms cleanup=(\d+)ms audio_samples=(\d+))")))
      << lines[0];
  EXPECT_EQ(m[1], timings.at("sttMs").dump());
  EXPECT_EQ(m[2], timings.at("cleanupMs").dump());
  EXPECT_EQ(std::stoll(m[3]), samples);

  auto announced = only("pipeline:result");
  EXPECT_EQ(announced.at("rawTranscript"), result.raw);
  EXPECT_EQ(announced.at("durationMs").get<std::uint64_t>(), result.duration_ms);
  auto rows = rig.history_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].raw_transcript, result.raw);
  EXPECT_EQ(rows[0].cleaned_text, result.cleaned);
  EXPECT_EQ(rows[0].language, "no");
  EXPECT_EQ(rows[0].target_app, "") << "never the start application";
  EXPECT_EQ(rows[0].duration_ms, static_cast<std::int64_t>(result.duration_ms));
}

TEST_F(RoadTest, TestModeStoresTheTextAndInjectsNothing) {
  rig.app.states_.test_mode = true;
  rig.desktop.set_permissions({.mic = false, .accessibility = false, .input_monitoring = false});
  dictate();
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "transcribing", "injecting", "idle"}));
  EXPECT_EQ(rig.injection_text(), result.cleaned);
  EXPECT_EQ(rig.desktop.calls(FakeDesktopServices::Op::OpenClipboard), 0);
  EXPECT_EQ(rig.desktop.calls(FakeDesktopServices::Op::OpenSynth), 0);
  EXPECT_EQ(rig.history_rows().size(), 1u);
}

TEST_F(RoadTest, FocusGuardSkipsTheInjectionWhenAnotherAppCameToFront) {
  rig.desktop.set_frontmost(R"(we"ird\app)");
  rig.app.listen("pill:state", [this](const nlohmann::json& p) {
    if (p.at("state") == "transcribing") rig.desktop.set_frontmost("org.example.Other");
  });
  auto lines = dictate();
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "transcribing", "injecting", "error", "idle"}));
  EXPECT_EQ(only("error").dump(),
            R"j({"code":"focus-changed","message":"Focus changed - text saved to History (tray > Open > History)"})j");
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "tavlo-whisper: focus changed during transcription; injection skipped" +
                          std::string(18, ' ') + R"((start_app=Some("we\"ird\\app")))");
  EXPECT_THAT(rig.desktop.pasted(), IsEmpty());
  EXPECT_EQ(rig.injection_text(), result.cleaned) << "kept for the history";
  EXPECT_EQ(rig.history_rows().size(), 1u) << "the full result is recorded";
}

TEST_F(RoadTest, FocusGuardNeverBlocksWithoutAStartAppOrWhenOff) {
  struct Case {
    std::optional<std::string> at_start;
    bool guard;
  };
  for (const auto& c : {Case{std::nullopt, true}, Case{"org.example.Editor", false}}) {
    Rig rig(engine_);
    rig.configure([&](config::Config& s) { s.injection.focus_guard = c.guard; });
    rig.desktop.set_frontmost(c.at_start);
    rig.app.listen("pill:state", [&rig](const nlohmann::json& p) {
      if (p.at("state") == "transcribing") rig.desktop.set_frontmost("org.example.Other");
    });
    auto r = rig.dictate(*speech_);
    EXPECT_EQ(rig.desktop.pasted(), Strings{r.cleaned}) << c.guard;
    EXPECT_THAT(rig.app.events_named("error"), IsEmpty());
  }
}

TEST_F(RoadTest, InjectionFailuresAreClassified) {
  struct Case {
    std::function<void(FakeDesktopServices&)> arrange;
    std::string code;
    std::string message_start;
    int hub;
  };
  std::vector<Case> cases = {
      {[](FakeDesktopServices& d) {
         d.set_permissions({.mic = true, .accessibility = false, .input_monitoring = true});
       },
       "permission", "Accessibility permission not granted", 1},
      {[](FakeDesktopServices& d) { d.fail_call(FakeDesktopServices::Op::SetText, 0, "no owner"); }, "inject",
       "clipboard write failed: no owner", 0},
      // Focus moves after the pipeline's own guard and before the paste job's check: the
      // third probe (start, guard, paste job) sees another application.
      {[](FakeDesktopServices& d) {
         // The fake runs a copy of the hook for each call: the count lives outside it.
         d.set_hook([&d, n = std::make_shared<int>(0)](FakeDesktopServices::Op op) {
           if (op == FakeDesktopServices::Op::Frontmost && ++*n == 3) d.set_frontmost("org.example.Other");
         });
       },
       "focus-changed", "focus-changed", 0},
  };
  for (const auto& c : cases) {
    Rig rig(engine_);
    rig.desktop.set_frontmost("org.example.Editor");
    c.arrange(rig.desktop);
    ::testing::internal::CaptureStderr();
    auto r = rig.dictate(*speech_);
    auto lines = own_lines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(rig.pill_states(), (Strings{"listening", "transcribing", "injecting", "error", "idle"}));
    auto errors = rig.app.events_named("error");
    ASSERT_EQ(errors.size(), 1u) << c.code;
    EXPECT_EQ(errors[0].payload.at("code"), c.code);
    std::string message = errors[0].payload.at("message");
    EXPECT_THAT(message, StartsWith(c.message_start));
    EXPECT_THAT(lines, ::testing::Contains("tavlo-whisper: injection failed: " + message));
    EXPECT_EQ(rig.app.events_named("hub:navigate").size(), static_cast<std::size_t>(c.hub));
    if (c.hub) {
      EXPECT_EQ(rig.app.events_named("hub:navigate")[0].text, R"({"tab":"Privacy"})");
    }
    EXPECT_EQ(rig.app.hub_shown(), c.hub);
    EXPECT_EQ(rig.injection_text(), r.cleaned);
    EXPECT_EQ(rig.history_rows().size(), 1u);
  }
}

TEST_F(RoadTest, FailedTranscriptionReportsSttAndRecordsNothing) {
  std::string missing = (*dir_ / "no-such-model.bin").string();
  ScopedEnv gone("TW_MODEL_PATH", missing);
  auto lines = dictate();
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "transcribing", "error", "idle"}));
  std::string message = "TW_MODEL_PATH does not exist: " + missing;
  EXPECT_EQ(only("error"), error_payload("stt", message));
  EXPECT_EQ(lines, Strings{"tavlo-whisper: transcription failed: " + message});
  EXPECT_THAT(rig.app.events_named("pipeline:timings"), IsEmpty());
  EXPECT_EQ(only("pipeline:result").at("rawTranscript"), "");
  EXPECT_EQ(result, (UtteranceResult{"", "", "", result.duration_ms}));
  EXPECT_THAT(rig.history_rows(), IsEmpty());
}

TEST_F(RoadTest, EnglishOnlyModelIsRefusedForAnotherLanguage) {
  rig.configure([](config::Config& s) { s.stt.language = "de"; });
  auto lines = dictate();
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "error", "idle"}));
  EXPECT_EQ(only("error"), error_payload("model-language", model_language_message("de")));
  EXPECT_EQ(only("hub:navigate").dump(), R"({"tab":"Models"})");
  EXPECT_EQ(rig.app.hub_shown(), 1);
  EXPECT_EQ(lines, Strings{"tavlo-whisper: model \"base.en-q5\" is English-only but language is \"de\"; "
                           "refusing to transcribe (would be garbage)"});
  EXPECT_THAT(rig.app.events_named("pipeline:timings"), IsEmpty());
  EXPECT_THAT(rig.history_rows(), IsEmpty());
}

TEST_F(RoadTest, CleanupFallsBackWithoutOllama) {
  struct Case {
    config::CleanupIntensity intensity;
    bool rule_fallback;
    bool rules_expected;
  };
  for (const auto& c : {Case{config::CleanupIntensity::Medium, false, false},
                        Case{config::CleanupIntensity::High, true, true}}) {
    Rig rig(engine_);
    rig.configure([&](config::Config& s) {
      s.cleanup.intensity = c.intensity;
      s.cleanup.rule_fallback = c.rule_fallback;
    });
    auto r = rig.dictate(*speech_);
    // The reported language goes to the rules, not the configured "auto".
    auto expected = c.rules_expected ? rules::rule_format_lang(r.raw, c.intensity, "no") : r.raw;
    EXPECT_EQ(r.cleaned, expected);
    EXPECT_THAT(rig.app.events_named("error"), IsEmpty());
  }
}

TEST_F(RoadTest, HistoryOffStillAnnouncesTheResult) {
  rig.configure([](config::Config& s) { s.history.enabled = false; });
  dictate();
  EXPECT_EQ(only("pipeline:result").at("cleanedText"), result.cleaned);
  EXPECT_THAT(rig.history_rows(), IsEmpty());
}

TEST_F(RoadTest, OllamaCleansTheTextUnlessItsAnswerIsRejected) {
  struct Case {
    std::string answer;
    bool accepted;
  };
  for (const auto& c : {Case{"W500.", true}, Case{"Sure, here is the text.", false}}) {
    FakeOllama ollama;
    ollama.set_chat(FakeOllama::chat_content(c.answer));
    Rig rig(engine_);
    rig.configure([&](config::Config& s) {
      s.cleanup.intensity = config::CleanupIntensity::Light;
      s.cleanup.ollama_url = ollama.url();
    });
    auto r = rig.dictate(*speech_);
    auto expected = c.accepted ? c.answer : rules::rule_format_lang(r.raw, config::CleanupIntensity::Light, "no");
    EXPECT_EQ(r.cleaned, expected) << c.answer;
    EXPECT_EQ(rig.desktop.pasted(), Strings{expected});
    ASSERT_EQ(ollama.requests().size(), 1u);
    EXPECT_EQ(ollama.requests()[0].path, "/api/chat");
    EXPECT_THAT(rig.app.events_named("error"), IsEmpty());
  }
}

TEST_F(RoadTest, EmptyTranscriptEndsWithoutInjection) {
  // The generated model always says something; a stand-in server answers with blanks.
  auto fake_model = *dir_ / "blank-model.bin";
  stt::testing::write_file(fake_model, R"(inference-body {"text": "  ", "language": "german"})");
  stt::testing::copy_executable(stt::testing::fake_server(), *dir_ / "fake-server");
  ScopedEnv bin("TW_WHISPER_BIN", (*dir_ / "fake-server").string());
  ScopedEnv model("TW_MODEL_PATH", fake_model.string());
  FakeOllama ollama;
  Rig rig;
  rig.configure([&](config::Config& s) {
    s.cleanup.intensity = config::CleanupIntensity::High;
    s.cleanup.ollama_url = ollama.url();
  });
  {
    std::lock_guard lk(rig.injection.mu);
    rig.injection.text = "from before";
  }
  auto r = rig.dictate(*speech_);
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "transcribing", "idle"}));
  EXPECT_EQ(r, (UtteranceResult{"", "", "de", r.duration_ms})) << "the reported language is kept";
  EXPECT_EQ(rig.injection_text(), "from before");
  EXPECT_THAT(ollama.requests(), IsEmpty());
  EXPECT_EQ(rig.app.events_named("pipeline:timings").size(), 1u);
  EXPECT_EQ(rig.desktop.calls(FakeDesktopServices::Op::OpenClipboard), 0);
  EXPECT_THAT(rig.history_rows(), IsEmpty());
}

}  // namespace
}  // namespace tw::pipeline::testing
