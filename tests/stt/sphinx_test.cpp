// The real SttEngine against the pocketsphinx speech server: espeak-ng's test phrases come
// back word for word; speech outside the grammar and audio that is no WAV are answered
// without bringing the server down.

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/process.h"
#include "stt/binary.h"
#include "stt/engine_fixture.h"
#include "stt/wav.h"
#include "vad/speech.h"

namespace tw::stt {
namespace {

class SphinxTest : public EngineTest {
 protected:
  SphinxTest() { testing::copy_executable(TW_SPHINX_SERVER, server_copy); }

  fs::path server_copy = tmp / "whisper-server";
  ScopedEnv sphinx_bin{"TW_WHISPER_BIN", server_copy.string()};
  fs::path m = model("ggml-test.bin", "not a model");
};

TEST_F(SphinxTest, TranscribesSpokenPhrasesWordForWord) {
  SttEngine engine(options);
  for (const char* phrase : {"hello world", "good morning", "testing one two three", "open the door"}) {
    SCOPED_TRACE(phrase);
    auto speech = vad::testing::speak(phrase, 0.3);
    ASSERT_FALSE(speech.samples.empty());
    auto t = engine.transcribe(m, speech.samples, "en", "");
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_EQ(t->text, phrase);
    EXPECT_EQ(t->language, "en");
  }
  EXPECT_EQ(engine.chosen_binary(), server_copy);
}

TEST_F(SphinxTest, SpeechOutsideTheGrammarGivesGrammarWordsAndKeepsTheServer) {
  SttEngine engine(options);
  auto t = engine.transcribe(m, vad::testing::speak("the weather is lovely today").samples, "auto", "");
  ASSERT_TRUE(t.has_value()) << t.error();
  std::istringstream words(t->text);
  for (std::string w; words >> w;)
    EXPECT_THAT(w, ::testing::MatchesRegex("hello|world|good|morning|testing|one|two|three|open|the|door"));
  auto pid = engine.server_pid();

  auto again = engine.transcribe(m, vad::testing::speak("hello world", 0.3).samples, "auto", "");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->text, "hello world");
  EXPECT_EQ(engine.server_pid(), pid);
}

TEST_F(SphinxTest, AcceptsTheRealServersOtherFlags) {
  auto port = free_port();
  ASSERT_TRUE(port.has_value()) << port.error();
  proc::Command cmd;
  cmd.program = server_copy.string();
  cmd.args = {"-t", "4", "--print-progress", "-m", m.string(), "-l", "en", "--host", "127.0.0.1",
              "-nt", "--port", std::to_string(*port)};
  cmd.in = cmd.out = cmd.err = proc::Stdio::Null;
  auto child = proc::spawn(cmd);
  ASSERT_TRUE(child.has_value()) << child.error();
  Server server(m, std::move(*child), *port);  // killed at the end
  httplib::Client client("127.0.0.1", *port);
  EXPECT_TRUE(testing::wait_for([&] { return static_cast<bool>(client.Get("/")); }));
  auto speech = vad::testing::speak("good morning", 0.3);
  auto res = client.Post("/inference", {{"file", encode_wav(speech.samples).value(), "utterance.wav", "audio/wav"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(parse_inference_response(res->body).value().text, "good morning");
}

TEST_F(SphinxTest, RefusesWhatTheRealServerRefuses) {
  // A missing model ends the program at start, as the real server's failed load does.
  std::string missing = server_copy.string() + " -m " + (tmp / "absent.bin").string() + " --port 1 2>/dev/null";
  int status = std::system(missing.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);

  SttEngine engine(options);
  ASSERT_TRUE(engine.prewarm(m).has_value());
  httplib::Client client("127.0.0.1", *engine.server_port());
  auto ready = client.Get("/");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200);
  struct Case {
    const char* name;
    httplib::MultipartFormDataItems form;
  };
  for (const auto& c : {Case{"no file part", {{"temperature", "0.0", "", ""}}},
                        Case{"not a WAV", {{"file", "RIFF....WAVEjunk", "utterance.wav", "audio/wav"}}}}) {
    SCOPED_TRACE(c.name);
    auto res = client.Post("/inference", c.form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_THAT(res->body, ::testing::HasSubstr("\"error\""));
  }
}

}  // namespace
}  // namespace tw::stt
