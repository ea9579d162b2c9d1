// The exit handler against the real engine and a real server process (the fake server
// built with the speech-server tests): it drops a server whose slot is free and never
// waits for a slot that a start or a transcription holds.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/run_handlers.h"
#include "fakes/recording_app.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "stt/engine.h"

namespace tw::run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = tw::testing::ScopedEnv;

const fs::path kFakeServer = fs::path(TW_BINARY_DIR) / "tests" / "stt" / "tw_fake_whisper_server";

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class ExitHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kFakeServer)) << "build tw_fake_whisper_server first";
    fs::copy_file(kFakeServer, server);
    fs::permissions(server, fs::perms::owner_all);
    options.tier = [] { return std::string("cpu-typical"); };
    options.vk_index = &vk;
    options.ready_deadline = 1h;  // the busy case must never end by itself
    app.states_.stt = &engine;
  }

  fs::path model(const std::string& behaviour) {
    fs::path path = tmp / "model.bin";
    std::ofstream(path) << behaviour;
    return path;
  }

  // The pid of the fake server's latest start, from its log beside the model.
  std::optional<pid_t> started_pid() {
    std::ifstream log(tmp / "fake.log");
    std::string line;
    std::optional<pid_t> pid;
    while (std::getline(log, line))
      if (line.starts_with("start pid=")) pid = std::stoi(line.substr(10));
    return pid;
  }

  tw::testing::TempDir tmp{"tw-exit"};
  const fs::path server = tmp / "whisper-server";
  Env no_backtrace{"GGML_NO_BACKTRACE", "1"};
  Env bin{"TW_WHISPER_BIN", server.string()};
  stt::VkIndexCell vk;
  stt::EngineOptions options;
  std::optional<stt::SttEngine> engine_storage;
  stt::SttEngine& engine = engine_storage.emplace(options);
  tw::testing::RecordingApp app;
};

TEST_F(ExitHandlerTest, ABusySlotIsLeftAloneAndItsServerKeepsRunning) {
  std::atomic<bool> prewarm_done = false;
  std::optional<Result<void>> prewarmed;
  std::thread prewarm([&] {
    prewarmed = engine.prewarm(model("no-listen\n"));
    prewarm_done = true;
  });
  std::optional<pid_t> pid;
  for (int i = 0; i < 1000 && !(pid = started_pid()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(pid) << "the fake server never started";

  on_exit(app);  // returns although the start holds the slot until the server answers

  EXPECT_FALSE(prewarm_done);
  EXPECT_FALSE(engine.try_ready());
  EXPECT_TRUE(alive(*pid));
  ::kill(*pid, SIGKILL);  // the next start's sweep would do this
  prewarm.join();
  ASSERT_TRUE(prewarmed);
  EXPECT_FALSE(prewarmed->has_value());
}

TEST_F(ExitHandlerTest, AFreeSlotDropsItsServer) {
  ASSERT_TRUE(engine.prewarm(model("")));
  ASSERT_TRUE(engine.try_ready());
  const pid_t pid = *engine.server_pid();
  ASSERT_TRUE(alive(pid));
  on_exit(app);
  EXPECT_FALSE(alive(pid));  // killed and waited for, so not even a zombie is left
  EXPECT_FALSE(engine.try_ready());
}

TEST_F(ExitHandlerTest, NothingToDropWithoutAServerOrAnEngine) {
  on_exit(app);
  EXPECT_FALSE(engine.try_ready());
  EXPECT_FALSE(started_pid());
  tw::testing::RecordingApp bare;
  on_exit(bare);
}

}  // namespace
}  // namespace tw::run
