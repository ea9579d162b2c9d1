// The program's start and end: the ways out, the settings file it cannot read, the
// speech servers of earlier runs, and the installed layout.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/fixture.h"
#include "stt/support.h"

namespace tw::shell::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(LifecycleTest, QuitSigtermAndSigintEndWithStatusZeroAndStopTheSpeechServer) {
  auto server = SpeechServer::whisper();
  for (std::string way : {"tray", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(way);
    Home home;
    home.write_config(onboarded());
    App app(home, &server);
    ASSERT_TRUE(app.wait_for_line(kReadyLine));
    auto tray = tray_of(app);
    ASSERT_TRUE(tray.has_value());
    auto pid = settled_server(app, server, *tray);
    ASSERT_TRUE(pid.has_value()) << "the prewarm starts the speech server";

    std::optional<proc::ExitStatus> status;
    if (way == "tray") {
      ASSERT_TRUE(tray->click(kQuitItem));
      status = app.wait_exit();
    } else {
      status = app.stop(way == "SIGTERM" ? SIGTERM : SIGINT);
    }
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(status->success()) << status->to_string();
    EXPECT_TRUE(eventually([&] { return gone(*pid); })) << "the speech server outlived the program";
  }
}

TEST(LifecycleTest, CorruptSettingsAreMovedAsideWithTwoLines) {
  Home home;
  auto server = SpeechServer::sphinx();
  const std::string corrupt = "{\"app\": {\"onboardingComplete\": tru";
  home.write_raw_config(corrupt);
  App app(home, &server, {.test_mode = true});
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  auto backup = home.config_file();
  backup.replace_extension("json.corrupt");
  EXPECT_EQ(stt::testing::read_file(backup), corrupt);
  // Our own lines only: libraries may write theirs first (GTK without an accessibility bus).
  std::vector<std::string> lines;
  for (auto& line : app.lines())
    if (line.starts_with("tavlo-whisper: ")) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[0], StartsWith("tavlo-whisper: config at "));
  EXPECT_THAT(lines[0], HasSubstr(home.config_file().string()));
  EXPECT_THAT(lines[0], HasSubstr("; preserving it and using defaults"));
  EXPECT_THAT(lines[1], StartsWith("tavlo-whisper: preserved unreadable config at "));
  EXPECT_THAT(lines[1], HasSubstr(backup.string()));
  EXPECT_TRUE(app.running());
}

// Three runs share one server path: a live instance, one killed outright (its server is
// left behind) and a new one, whose start must take only the orphan.
TEST(LifecycleTest, StartReapsAnEarlierRunsServerAndSparesALiveInstancesServer) {
  auto server = SpeechServer::whisper();
  Home live_home, dead_home, new_home;
  for (auto* h : {&live_home, &dead_home, &new_home}) h->write_config(onboarded());
  App live(live_home, &server);
  ASSERT_TRUE(live.wait_for_line(kReadyLine));
  auto live_tray = tray_of(live);
  ASSERT_TRUE(live_tray.has_value());
  auto live_server = settled_server(live, server, *live_tray);
  ASSERT_TRUE(live_server.has_value());

  std::optional<pid_t> orphan;
  pid_t dead_pid = -1;
  {
    App dead(dead_home, &server);
    dead_pid = dead.pid();
    ASSERT_TRUE(dead.wait_for_line(kReadyLine));
    ASSERT_TRUE(eventually([&] { return (orphan = dead.server_pid(server.program())).has_value(); }, 30s));
    ASSERT_TRUE(dead.stop(SIGKILL).has_value());
  }
  ASSERT_TRUE(eventually([&] { return stt::testing::parent_of(*orphan) != dead_pid; }));
  ASSERT_FALSE(gone(*orphan)) << "the killed run's server must be left behind for this test";

  App next(new_home, &server);
  ASSERT_TRUE(next.wait_for_line(kReadyLine));
  EXPECT_THAT(next.lines(), Contains("tavlo-whisper: reaping orphaned sidecar pid " + std::to_string(*orphan)));
  EXPECT_TRUE(eventually([&] { return gone(*orphan); }));
  EXPECT_FALSE(gone(*live_server)) << "the live instance's server was killed";
  if (!gone(*orphan)) ::kill(*orphan, SIGKILL);
}

TEST(LifecycleTest, InstalledLayoutStartsAndRunsItsOwnSpeechServer) {
  TempDir prefix("tw-shell-install");
  auto installed = proc::run({"cmake", {"--install", TW_BINARY_DIR, "--prefix", prefix.path().string()}});
  ASSERT_TRUE(installed.has_value()) << installed.error();
  ASSERT_TRUE(installed->status.success()) << installed->out << installed->err;
  // What a user starts from the prefix; the server lies beside the program itself.
  fs::path program = prefix / "bin" / "tavlo-whisper";
  ASSERT_TRUE(fs::exists(program)) << program;
  auto beside = fs::canonical(program).parent_path() / "whisper-server";
  ASSERT_TRUE(fs::exists(beside)) << beside;

  Home home;
  home.write_config(onboarded());
  stt::testing::make_real_model(home.data_dir() / "ggml-test.bin");
  App app(home, nullptr,
          {.env = {{"TW_WHISPER_BIN", std::nullopt}, {"TW_MODEL_PATH", (home.data_dir() / "ggml-test.bin").string()}},
           .program = program});
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  std::optional<pid_t> pid;
  EXPECT_TRUE(eventually([&] { return (pid = app.server_pid(beside)) && server_answers(*pid); }, 30s))
      << "the server beside the installed program";
  // Stopped only once the prewarm has let go of the server, or the exit would leave it.
  auto tray = tray_of(app);
  ASSERT_TRUE(tray.has_value());
  EXPECT_TRUE(eventually([&] { return tray->property("XAyatanaLabel").value_or("?").empty(); }));
  auto status = app.stop(SIGTERM);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success()) << status->to_string();
  if (pid) {
    EXPECT_TRUE(eventually([&] { return gone(*pid); })) << "the installed program's server outlived it";
    if (!gone(*pid)) ::kill(*pid, SIGKILL);
  }
}

}  // namespace
}  // namespace tw::shell::testing
