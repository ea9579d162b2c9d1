// SttEngine with the real whisper-server and a generated random-weight model. The model's
// decoder is steered (see make_test_model.cpp): it detects Norwegian and writes " w500"
// a few times, whatever the audio.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stt/stt.h"
#include "stt/support.h"

namespace tw::stt {
namespace {

using ::testing::HasSubstr;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

class RealServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("tw-stt-real");
    testing::make_real_model(model_a());
    fs::copy_file(model_a(), model_b());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path model_a() { return *dir_ / "ggml-a.bin"; }
  static fs::path model_b() { return *dir_ / "ggml-b.bin"; }

  // The development fallback finds the real server; nothing in PATH or beside the test.
  ScopedEnv bin{"TW_WHISPER_BIN", std::nullopt};
  std::vector<float> five_seconds = testing::tone(5 * 16000, 0.2f);

 private:
  static TempDir* dir_;
};

TempDir* RealServerTest::dir_ = nullptr;

TEST_F(RealServerTest, TranscribesAndReusesTheProcess) {
  SttEngine engine;
  auto first = engine.transcribe(model_a(), five_seconds, "en", "");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_THAT(first->text, HasSubstr("w500"));
  EXPECT_FALSE(first->text.starts_with(' ') || first->text.ends_with('\n')) << "trimmed";
  // whisper-server reports "english" for the request and "norwegian" as detected.
  EXPECT_EQ(first->language, "no");
  EXPECT_EQ(engine.chosen_binary(), testing::real_server());
  pid_t pid = *engine.server_pid();

  auto second = engine.transcribe(model_a(), testing::tone(16000), "auto", "Tavlo");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->language, "no");
  EXPECT_EQ(*engine.server_pid(), pid);
  EXPECT_TRUE(engine.try_ready());
}

TEST_F(RealServerTest, ReplacesTheServerForAnotherModelAndAfterItDied) {
  SttEngine engine;
  ASSERT_TRUE(engine.prewarm(model_a()).has_value());
  EXPECT_TRUE(engine.try_ready());
  pid_t first = *engine.server_pid();

  auto other = engine.transcribe(model_b(), five_seconds, "en", "");
  ASSERT_TRUE(other.has_value()) << other.error();
  pid_t second = *engine.server_pid();
  EXPECT_NE(second, first);
  EXPECT_FALSE(testing::process_exists(first)) << "the old server is killed and reaped";

  ASSERT_EQ(::kill(second, SIGKILL), 0);
  ASSERT_TRUE(testing::wait_for([&] { return testing::child_ended(second); }));
  auto after = engine.transcribe(model_b(), five_seconds, "en", "");
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_NE(*engine.server_pid(), second);
  EXPECT_FALSE(testing::process_exists(second));

  pid_t last = *engine.server_pid();
  engine.shutdown_if_free();
  EXPECT_FALSE(engine.try_ready());
  EXPECT_FALSE(testing::process_exists(last));
}

TEST_F(RealServerTest, ModelTheServerCannotLoadExitsDuringStartup) {
  TempDir tmp;
  testing::write_file(tmp / "broken.bin", "not a model");
  SttEngine engine;
  auto r = engine.prewarm(tmp / "broken.bin");
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), ::testing::StartsWith("whisper-server exited during startup: "));
}

}  // namespace
}  // namespace tw::stt
