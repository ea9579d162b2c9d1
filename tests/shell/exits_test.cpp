// The ways the session ends the program, the tray's icon folder, and pages whose web
// process dies.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/fixture.h"
#include "shell/microphone.h"
#include "shell/x11_probe.h"
#include "stt/support.h"

#include <X11/Xlib.h>

namespace tw::shell::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// An X server of this test's own, so losing it costs nobody else their display.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    for (int n = 140; n < 200 && !child_; ++n) {
      if (fs::exists(format_path("/tmp/.X11-unix/X", n)) || fs::exists(format_path("/tmp/.X", n, "-lock"))) continue;
      auto xvfb = proc::spawn({"Xvfb", {":" + std::to_string(n), "-screen", "0", "640x480x24", "-nolisten", "tcp"},
                               {}, proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
      if (!xvfb) continue;
      // An Xvfb that lost the display to another starter exits at once.
      auto exited = [&] { return xvfb->try_wait().value_or(std::nullopt).has_value(); };
      if (!eventually([&] { return fs::exists(format_path("/tmp/.X11-unix/X", n)) || exited(); }) || exited()) {
        xvfb->kill_and_wait();
        continue;
      }
      child_.emplace(std::move(*xvfb));
      name_ = ":" + std::to_string(n);
    }
  }
  ~PrivateDisplay() {
    if (child_) child_->kill_and_wait();
  }
  const std::string& name() const { return name_; }
  bool up() const { return child_.has_value(); }
  void kill() { child_->kill_and_wait(); }

 private:
  static fs::path format_path(const char* head, int n, const char* tail = "") {
    return head + std::to_string(n) + tail;
  }
  std::optional<proc::Child> child_;
  std::string name_;
};

TEST(ExitsTest, HangupQuitAndTheLossOfTheDisplayStopTheSpeechServer) {
  auto server = SpeechServer::sphinx();
  for (std::string way : {"SIGHUP", "SIGQUIT", "display lost"}) {
    SCOPED_TRACE(way);
    Home home;
    home.write_config(onboarded());
    std::optional<PrivateDisplay> display;
    EnvChanges env;
    if (way == "display lost") {
      display.emplace();
      ASSERT_TRUE(display->up());
      env.emplace_back("DISPLAY", display->name());
    }
    App app(home, &server, {.env = env});
    ASSERT_TRUE(app.wait_for_line(kReadyLine));
    auto tray = tray_of(app);
    ASSERT_TRUE(tray.has_value());
    auto pid = settled_server(app, server, *tray);
    ASSERT_TRUE(pid.has_value());

    if (way == "display lost") display->kill();
    else ::kill(app.pid(), way == "SIGHUP" ? SIGHUP : SIGQUIT);
    ASSERT_TRUE(app.wait_exit().has_value()) << "still running";
    EXPECT_TRUE(eventually([&] { return gone(*pid); })) << "the speech server outlived the program";
  }
}

// The keys that auto-repeat, as `xset q` shows them.
std::string repeating_keys() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return "no display";
  XKeyboardState state;
  XGetKeyboardControl(dpy, &state);
  XCloseDisplay(dpy);
  return {state.auto_repeats, state.auto_repeats + sizeof state.auto_repeats};
}

bool xdotool(std::vector<std::string> args) {
  auto r = proc::run({"xdotool", std::move(args)});
  return r && r->status.success();
}

// The program ends while push-to-talk is held and the microphone records: a crash ends it
// as it would end any program, and whatever the end, the keyboard is left as it was.
TEST(ExitsTest, AnEndDuringAHoldLeavesTheKeyboardAsItWas) {
  auto server = SpeechServer::sphinx();
  Microphone mic("exits");
  ASSERT_TRUE(mic.ok());
  XProbe x;
  const std::string before = repeating_keys();
  for (int sig : {SIGKILL, SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    Home home;
    home.write_config(onboarded());
    EnvChanges env = mic.env();
    // A sanitizer's crash report would end the program with a status of its own; the
    // program is to end as it would without us.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    env.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":handle_segv=0");
    App app(home, &server, {.env = env});
    ASSERT_TRUE(app.wait_for_line(kReadyLine));
    auto tray = tray_of(app);
    ASSERT_TRUE(tray && settled_server(app, server, *tray));
    auto pill = x.find(app.pid(), kPillTitle);
    ASSERT_TRUE(pill.has_value());
    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+d"}));
    EXPECT_TRUE(eventually([&] { return x.viewable(*pill); })) << "the pill never showed";
    std::this_thread::sleep_for(300ms);  // recording
    auto status = app.stop(sig);
    EXPECT_TRUE(xdotool({"keyup", "ctrl+alt+d"}));
    ASSERT_TRUE(status.has_value()) << "still running";
    if (sig == SIGSEGV) EXPECT_EQ(status->signal, SIGSEGV) << status->to_string();
    EXPECT_EQ(repeating_keys(), before) << "the per-key auto-repeat changed";
  }
}

bool has_tray_folder(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename().string().starts_with("tavlo-whisper-tray")) return true;
  return false;
}

TEST(ExitsTest, AQuitLeavesNoTrayFolderBehind) {
  auto server = SpeechServer::sphinx();
  Home home;
  home.write_config(onboarded());
  App app(home, &server);
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  auto tray = tray_of(app);
  ASSERT_TRUE(tray.has_value());
  EXPECT_THAT(tray->property("IconName").value_or(""), HasSubstr("tavlo-whisper-tray")) << "an icon of ours";
  ASSERT_TRUE(settled_server(app, server, *tray).has_value());
  ASSERT_TRUE(tray->click(kQuitItem));
  ASSERT_TRUE(app.wait_exit().has_value());
  EXPECT_FALSE(has_tray_folder(home.runtime_dir()));
}

// Neither a temporary nor a runtime nor a cache folder to keep the icon in: the tray is
// blank, one line says why, and everything else works.
TEST(ExitsTest, WithNoFolderForTheIconTheTrayIsBlankAndTheProgramRuns) {
  auto server = SpeechServer::sphinx();
  Home home;
  home.write_config(onboarded());
  TempDir dir("tw-shell-folders");
  std::ofstream(dir / "file") << "not a folder";
  App app(home, &server,
          {.env = {{"TMPDIR", (dir / "missing").string()},
                   {"XDG_RUNTIME_DIR", std::nullopt},
                   {"XDG_CACHE_HOME", (dir / "file" / "cache").string()}}});
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  EXPECT_TRUE(app.has_line("tray icon may be blank"));
  auto tray = tray_of(app);
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->property("IconName").value_or("?"), "");
  EXPECT_TRUE(settled_server(app, server, *tray).has_value()) << "the speech server still starts";
  EXPECT_TRUE(app.running());
}

std::vector<pid_t> web_processes_of(pid_t app) {
  std::vector<pid_t> out;
  for (pid_t pid : children_running(app, ""))
    if (stt::testing::read_file(fs::path("/proc") / std::to_string(pid) / "comm").starts_with("WebKitWebProces"))
      out.push_back(pid);
  return out;
}

std::size_t count(const std::vector<std::string>& lines, std::string_view needle) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l == needle; });
}

TEST(ExitsTest, PagesWhoseWebProcessDiesComeBack) {
  auto server = SpeechServer::sphinx();
  Home home;
  home.write_config(onboarded());
  App app(home, &server, {.test_mode = true});
  const std::string hub_loaded = "tavlo-whisper: page Finished tw://localhost/index.html";
  const std::string pill_loaded = "tavlo-whisper: page Finished tw://localhost/pill.html";
  ASSERT_TRUE(app.wait_for_line(hub_loaded));
  ASSERT_TRUE(app.wait_for_line(pill_loaded));
  auto helpers = web_processes_of(app.pid());
  ASSERT_FALSE(helpers.empty());
  for (pid_t pid : helpers) ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return count(app.lines(), hub_loaded) == 2 && count(app.lines(), pill_loaded) == 2; }))
      << "the pages stay blank";
  EXPECT_TRUE(app.has_line("tavlo-whisper: the web process of tw://localhost/index.html ended; reloading"));
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace tw::shell::testing
