// The start-up prewarm task: tray text around it, the active model from the settings,
// and its two failure lines. The speech server is the fake one built with the stt tests.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/prewarm.h"
#include "vad/silero.h"
#include "fakes/recording_app.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

namespace tw::run {
namespace {

namespace fs = std::filesystem;

const fs::path kFakeServer = fs::path(TW_BINARY_DIR) / "tests" / "stt" / "tw_fake_whisper_server";
const std::pair<std::string, std::string> kBusyTray{"Tavlo Vadader \xE2\x80\x94 preparing speech engine\xE2\x80\xA6",
                                                    "\xE2\x80\xA6"};
const std::pair<std::string, std::string> kIdleTray{"Tavlo Vadader", ""};

using Env = tw::testing::ScopedEnv;

class PrewarmTest : public ::testing::Test {
 protected:
  PrewarmTest() {
    std::ofstream(dir / "a.bin") << "";
    std::ofstream(dir / "b.bin") << "";
    options.tier = [] { return std::string("cpu-typical"); };
    options.vk_index = &vk;
  }

  void SetUp() override { ASSERT_TRUE(fs::exists(kFakeServer)) << "build tw_fake_whisper_server first"; }

  std::string run_prewarm(stt::SttEngine& engine) {
    ::testing::internal::CaptureStderr();
    prewarm_stt(app, config, engine);
    return ::testing::internal::GetCapturedStderr();
  }

  tw::testing::TempDir tmp{"tw-prewarm"};
  const fs::path dir = tmp.path();
  Env no_backtrace{"GGML_NO_BACKTRACE", "1"};
  Env bin{"TW_WHISPER_BIN", kFakeServer.string()};
  Env model{"TW_MODEL_PATH", std::nullopt};
  stt::VkIndexCell vk;
  stt::EngineOptions options;
  tw::testing::RecordingApp app;
  config::ConfigState config;
};

TEST_F(PrewarmTest, StartsTheServerForTheActiveModel) {
  Env path("TW_MODEL_PATH", (dir / "a.bin").string());
  stt::SttEngine engine(options);
  EXPECT_EQ(run_prewarm(engine), "");
  EXPECT_TRUE(engine.try_ready());
  auto tray = app.tray_texts();
  ASSERT_EQ(tray.size(), 2u);
  EXPECT_EQ(tray[0], kBusyTray);
  EXPECT_EQ(tray[1], kIdleTray);

  // A second prewarm accepts the running server whatever its model.
  pid_t pid = *engine.server_pid();
  Env other("TW_MODEL_PATH", (dir / "b.bin").string());
  EXPECT_EQ(run_prewarm(engine), "");
  EXPECT_EQ(engine.server_pid(), pid);
  EXPECT_EQ(app.tray_texts().size(), 4u);
}

TEST_F(PrewarmTest, ModelThatCannotBeResolvedIsSkipped) {
  config.config.stt.active_model = "no-such-model";
  stt::SttEngine engine(options);
  EXPECT_EQ(run_prewarm(engine), "tavlo-whisper: stt prewarm skipped: unknown model id \"no-such-model\"\n");
  EXPECT_FALSE(engine.try_ready());
  auto tray = app.tray_texts();
  ASSERT_EQ(tray.size(), 2u);
  EXPECT_EQ(tray[1], kIdleTray);
}

TEST_F(PrewarmTest, StartFailureIsPrintedAndLeavesTheSlotEmpty) {
  Env path("TW_MODEL_PATH", (dir / "a.bin").string());
  Env missing("TW_WHISPER_BIN", (dir / "nowhere").string());
  stt::SttEngine engine(options);
  EXPECT_EQ(run_prewarm(engine), "tavlo-whisper: stt prewarm failed (will retry lazily): TW_WHISPER_BIN does not exist: " +
                                     (dir / "nowhere").string() + "\n");
  EXPECT_FALSE(engine.try_ready());
  EXPECT_EQ(app.tray_texts().back(), kIdleTray);
}

// Nothing else in this program touches the detector, so the runtime is untouched until the
// prewarm; a first utterance after it finds the runtime's one-time work done.
TEST(PrewarmDetectorTest, SetsUpTheDetectorsRuntimeAheadOfTheFirstUtterance) {
  EXPECT_FALSE(vad::prewarmed());
  ::testing::internal::CaptureStderr();
  prewarm_detector();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(vad::prewarmed());
}

}  // namespace
}  // namespace tw::run
