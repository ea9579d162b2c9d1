// SttEngine against the fake server: start-up, readiness, the reuse rule, request
// outcomes, the slot as seen by get_stt_ready and the exit handler, executable choice.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/format.h"
#include "fakes/local_server.h"
#include "stt/engine_fixture.h"
#include "stt/owner.h"

namespace tw::stt {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

nlohmann::json echoed_parts(const Transcript& t) { return nlohmann::json::parse(t.text).at("parts"); }

TEST_F(EngineTest, TranscribesThroughTheServerCommandLineAndForm) {
  SttEngine engine(options);
  auto m = model("m.bin");
  auto t = engine.transcribe(m, audio, " auto ", "");
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->language, "en");
  auto want = nlohmann::json::array({{"file", "utterance.wav", "audio/wav", 44 + 2 * audio.size()},
                                     {"temperature", "", "", "0.0"},
                                     {"response_format", "", "", "verbose_json"},
                                     {"language", "", "", " auto "}});
  EXPECT_EQ(echoed_parts(*t), want);

  auto with_prompt = engine.transcribe(m, audio, "no", "Tavlo, gRPC");
  ASSERT_TRUE(with_prompt.has_value()) << with_prompt.error();
  want[3][3] = "no";
  want.push_back({"prompt", "", "", "Tavlo, gRPC"});
  EXPECT_EQ(echoed_parts(*with_prompt), want);

  auto s = starts();
  ASSERT_EQ(s.size(), 1u);  // the second utterance reused the server
  EXPECT_EQ(s[0].args, "-m " + m.string() + " --host 127.0.0.1 --port " + std::to_string(*engine.server_port()));
  EXPECT_EQ(s[0].vk, "unset");
  EXPECT_EQ(engine.chosen_binary(), testing::fake_server());
}

// Another process bound the chosen port before our child: whatever answers there is not
// trusted, our child is killed and the server comes up on another port.
TEST_F(EngineTest, APortTakenBeforeOurChildIsGivenUpForAnother) {
  struct Case {
    std::string name, behaviour;
  };
  // Our child either still loads when the squatter answers, or fails to bind and ends.
  const std::vector<Case> cases{{"the squatter answers first", "start-delay-ms 700\n"},
                                {"our child cannot bind", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tw::testing::LocalServer squatter([](httplib::Server& svr) {
      svr.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("mine", "text/plain"); });
      svr.Post("/inference", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"text": "typed by the squatter"})", "application/json");
      });
    });
    const auto squatted = static_cast<std::uint16_t>(std::stoi(squatter.url("").substr(std::string("http://127.0.0.1:").size())));
    int picks = 0;
    options.pick_port = [&]() -> Result<std::uint16_t> { return picks++ == 0 ? Result<std::uint16_t>(squatted) : free_port(); };
    SttEngine engine(options);
    ::testing::internal::CaptureStderr();
    auto t = engine.transcribe(model(c.name + ".bin", c.behaviour), audio, "en", "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_THAT(t->text, ::testing::Not(HasSubstr("squatter")));
    EXPECT_NE(engine.server_port(), squatted);
    EXPECT_EQ(port_holder(*engine.server_port(), *engine.server_pid()), PortHolder::Process);
    EXPECT_THAT(err, HasSubstr(format("tavlo-whisper: speech server port {} is held by another process; "
                                      "starting on another port\n", squatted)));
    EXPECT_EQ(picks, 2);
  }
}

TEST_F(EngineTest, ServerCarriesTheOwnerMarkAndIsReachedPastAProxy) {
  // A proxy that refuses every connection; loopback readiness checks must not use it.
  ScopedEnv proxy("http_proxy", "http://127.0.0.1:1");
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  options.ready_deadline = 5s;
  SttEngine engine(options);
  auto r = engine.prewarm(model("m.bin"));
  ASSERT_TRUE(r.has_value()) << r.error();
  auto pid = engine.server_pid();
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(environment_value(*pid, kOwnerVariable), own_owner_mark());
  EXPECT_THAT(own_owner_mark(), ::testing::MatchesRegex(std::to_string(::getpid()) + ":[0-9]+"));
}

TEST_F(EngineTest, MissingModelFailsBeforeAnythingElse) {
  SttEngine engine(options);
  auto r = engine.transcribe(tmp / "absent.bin", audio, "en", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "model file missing: " + (tmp / "absent.bin").string());
  auto folder = engine.prewarm(tmp.path());
  EXPECT_EQ(folder.error(), "model file missing: " + tmp.path().string());
  EXPECT_EQ(tier_calls, 0);
  EXPECT_FALSE(engine.chosen_binary().has_value());
  EXPECT_FALSE(engine.try_ready());
}

TEST_F(EngineTest, ExitDuringStartupIsReportedAtOnce) {
  options.ready_deadline = 1h;  // a missed exit would hang until the test's time limit
  SttEngine engine(options);
  auto r = engine.prewarm(model("m.bin", "exit-at-start 3\n"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "whisper-server exited during startup: exit status: 3");
  EXPECT_FALSE(engine.try_ready());
  EXPECT_EQ(engine.chosen_binary(), testing::fake_server());  // the choice stays
}

TEST_F(EngineTest, ServerThatNeverAnswersIsKilledAtTheDeadline) {
  // Long enough for the fake server to start and log its pid on a loaded machine.
  options.ready_deadline = 3s;
  SttEngine engine(options);
  for (const char* behaviour : {"no-listen\n", "get-hang\n"}) {
    const auto before = starts().size();
    auto r = engine.prewarm(model("m.bin", behaviour));
    ASSERT_FALSE(r.has_value()) << behaviour;
    EXPECT_EQ(r.error(), "whisper-server did not become ready in time");
    ASSERT_GT(starts().size(), before) << "the server never started: " << behaviour;
    pid_t pid = std::stoi(starts().back().pid);
    EXPECT_FALSE(testing::process_exists(pid)) << "killed and waited for: " << behaviour;
  }
  EXPECT_FALSE(engine.try_ready());
}

TEST_F(EngineTest, AnyAnswerToTheReadinessRequestCounts) {
  SttEngine engine(options);
  ASSERT_TRUE(engine.prewarm(model("m.bin", "get-status 404\nstart-delay-ms 300\n")).has_value());
  EXPECT_TRUE(engine.try_ready());
}

TEST_F(EngineTest, ErrorStatusDropsTheServerAndTheNextUtteranceStartsAnother) {
  SttEngine engine(options);
  auto m = model("m.bin", "inference-status 500\ninference-body boom\n");
  auto r = engine.transcribe(m, audio, "en", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "sidecar inference failed (500 Internal Server Error): boom");
  EXPECT_FALSE(engine.try_ready());
  pid_t first = std::stoi(starts().at(0).pid);
  EXPECT_FALSE(testing::process_exists(first));

  EXPECT_FALSE(engine.transcribe(m, audio, "en", "").has_value());
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_EQ(starts()[1].prev, "gone");
}

TEST_F(EngineTest, SlowAnswerPastTheLimitDropsTheServer) {
  std::vector<std::size_t> asked;
  options.request_timeout = [&](std::size_t n) {
    asked.push_back(n);
    return std::chrono::nanoseconds(300ms);
  };
  SttEngine engine(options);
  auto r = engine.transcribe(model("m.bin", "inference-delay-ms 5000\n"), audio, "en", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), StartsWith("sidecar unreachable or timed out: "));
  EXPECT_EQ(asked, std::vector<std::size_t>{audio.size()});
  EXPECT_FALSE(engine.try_ready());
  EXPECT_FALSE(testing::process_exists(std::stoi(starts().at(0).pid)));
}

TEST_F(EngineTest, UnexpectedSuccessfulAnswerKeepsTheServer) {
  SttEngine engine(options);
  auto m = model("m.bin", "inference-body {\"language\":\"en\"}\n");
  auto r = engine.transcribe(m, audio, "en", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "bad sidecar response: missing field `text`");
  auto pid = engine.server_pid();
  ASSERT_TRUE(pid.has_value());
  EXPECT_FALSE(engine.transcribe(m, audio, "en", "").has_value());
  EXPECT_EQ(engine.server_pid(), pid);
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(EngineTest, AnswersAreReadAsLossyText) {
  SttEngine engine(options);
  auto t = engine.transcribe(model("ok.bin", "inference-body {\"text\":\" caf\xE9 \",\"language\":\"fr\"}\n"), audio, "fr", "");
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->text, "caf\xEF\xBF\xBD");
  auto r = engine.transcribe(model("err.bin", "inference-status 503\ninference-body busy \xFF\n"), audio, "fr", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "sidecar inference failed (503 Service Unavailable): busy \xEF\xBF\xBD");
}

TEST_F(EngineTest, ReuseRuleKeepsReplacesAndRestarts) {
  SttEngine engine(options);
  auto a = model("a.bin");
  auto b = model("b.bin");
  ASSERT_TRUE(engine.transcribe(a, audio, "en", "").has_value());
  pid_t first = *engine.server_pid();

  // The same file, spelt differently.
  fs::path a_again = tmp.path().string() + "//./a.bin";
  ASSERT_TRUE(engine.transcribe(a_again, audio, "en", "").has_value());
  EXPECT_EQ(*engine.server_pid(), first);

  // Another model: the old server is killed and waited for before the new one starts.
  ASSERT_TRUE(engine.transcribe(b, audio, "en", "").has_value());
  pid_t second = *engine.server_pid();
  EXPECT_NE(second, first);
  EXPECT_FALSE(testing::process_exists(first));
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_EQ(starts()[1].prev, "gone");

  // A server that died between utterances is noticed and replaced.
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  ASSERT_TRUE(testing::wait_for([&] { return testing::child_ended(second); }));
  auto t = engine.transcribe(b, audio, "en", "");
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_NE(*engine.server_pid(), second);
  EXPECT_FALSE(testing::process_exists(second));
  EXPECT_EQ(starts().size(), 3u);
}

TEST_F(EngineTest, PrewarmStartsOnlyIntoAnEmptySlot) {
  SttEngine engine(options);
  EXPECT_FALSE(engine.try_ready());
  ASSERT_TRUE(engine.prewarm(model("a.bin")).has_value());
  EXPECT_TRUE(engine.try_ready());
  ASSERT_TRUE(engine.prewarm(model("b.bin", "exit-at-start 1\n")).has_value());  // any server will do
  EXPECT_EQ(starts().size(), 1u);

  // The exit handler drops the server.
  pid_t pid = *engine.server_pid();
  engine.shutdown_if_free();
  EXPECT_FALSE(engine.try_ready());
  EXPECT_FALSE(testing::process_exists(pid));
}

TEST_F(EngineTest, BusySlotReadsNotReadyAndIsLeftAloneByTheExitHandler) {
  SttEngine engine(options);
  auto m = model("m.bin", "inference-delay-ms 3000\n");
  ASSERT_TRUE(engine.prewarm(m).has_value());
  std::atomic<bool> done = false;
  std::thread utterance([&] {
    EXPECT_TRUE(engine.transcribe(m, audio, "en", "").has_value());
    done = true;
  });
  // Once the request has arrived, the utterance holds the slot for the 3 s of the answer.
  EXPECT_TRUE(testing::wait_for([&] { return testing::read_file(tmp / "fake.log").find("inference") != std::string::npos; }));
  bool busy_seen_while_running = !done;
  bool ready_while_busy = engine.try_ready();
  engine.shutdown_if_free();
  utterance.join();
  ASSERT_TRUE(busy_seen_while_running);
  EXPECT_FALSE(ready_while_busy);
  EXPECT_TRUE(engine.try_ready());
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(EngineTest, ChosenExecutableStaysForTheRunButAFailedSearchIsRepeated) {
  {
    ScopedEnv missing("TW_WHISPER_BIN", (tmp / "nowhere").string());
    SttEngine engine(options);
    auto r = engine.prewarm(model("a.bin"));
    EXPECT_EQ(r.error(), "TW_WHISPER_BIN does not exist: " + (tmp / "nowhere").string());
    EXPECT_FALSE(engine.chosen_binary().has_value());
    EXPECT_FALSE(engine.prewarm(model("a.bin")).has_value());
    EXPECT_EQ(tier_calls, 2);  // hardware detection repeated with the search
  }
  SttEngine engine(options);
  ASSERT_TRUE(engine.transcribe(model("a.bin"), audio, "en", "").has_value());
  ScopedEnv later("TW_WHISPER_BIN", (tmp / "nowhere").string());
  auto t = engine.transcribe(model("b.bin"), audio, "en", "");
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(engine.chosen_binary(), testing::fake_server());
  EXPECT_EQ(tier_calls, 3);
}

}  // namespace
}  // namespace tw::stt
