// The application handle over the desktop layer: the resource folder, events to core
// listeners and pages, main-thread jobs, the hub, and what it forwards.

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/shell_fakes.h"
#include "fakes/temp_dir.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;
using tw::testing::StubDesktop;

TEST(ResourceDirTest, TheInstalledLayoutOrTheSourceTree) {
  tw::testing::TempDir tmp("tw-resources");
  const fs::path installed = tmp / "installed", bare = tmp / "bare", odd = tmp / "odd";
  const fs::path dev = tmp / "src" / "binaries";
  fs::create_directories(installed);
  fs::create_directories(bare);
  fs::create_directories(odd / "whisper-server");  // a folder of that name is no server
  std::ofstream(installed / "whisper-server") << "#!/bin/sh\n";
  std::ofstream(bare / "whisper-server-x86_64-unknown-linux-gnu") << "";

  struct Case {
    std::optional<fs::path> exe_dir;
    fs::path expected;
  };
  for (const Case& c : {Case{installed, installed}, Case{bare, dev}, Case{odd, dev}, Case{std::nullopt, dev},
                        Case{tmp / "missing", dev}}) {
    EXPECT_EQ(resolve_resource_dir(c.exe_dir, dev), c.expected) << (c.exe_dir ? c.exe_dir->string() : "none");
  }
}

class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() {
    for (const char* label : {"hub", "pill"}) {
      platform::WindowSpec spec;
      spec.label = label;
      (void)desktop.create_window(spec);
    }
  }
  StubDesktop desktop;
  Application app;
};

TEST_F(ApplicationTest, EventsReachListenersOnTheEmittingThreadAndEveryPageInOrder) {
  app.attach(&desktop);
  std::vector<std::pair<std::string, std::thread::id>> heard;
  auto a = app.listen("pill:state", [&](const AppHandle::Payload& p) {
    heard.emplace_back("a " + p.dump(), std::this_thread::get_id());
  });
  app.listen("pill:state", [&](const AppHandle::Payload& p) {
    heard.emplace_back("b " + p.dump(), std::this_thread::get_id());
  });
  app.listen("other", [&](const AppHandle::Payload&) { heard.emplace_back("other", std::thread::id{}); });

  std::thread emitter([&] {
    EXPECT_TRUE(app.emit("pill:state", AppHandle::Payload{{"state", "listening"}, {"at", 1}}));
    app.unlisten(a);
    EXPECT_TRUE(app.emit("pill:state", AppHandle::Payload{{"state", "idle"}}));
  });
  const auto emitter_id = emitter.get_id();
  emitter.join();

  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].first, R"(a {"state":"listening","at":1})");
  EXPECT_EQ(heard[1].first, R"(b {"state":"listening","at":1})");
  EXPECT_EQ(heard[2].first, R"(b {"state":"idle"})");
  for (const auto& h : heard) EXPECT_EQ(h.second, emitter_id);
  EXPECT_EQ(desktop.page_events,
            (std::vector<std::pair<std::string, std::string>>{{"pill:state", R"({"state":"listening","at":1})"},
                                                              {"pill:state", R"({"state":"idle"})"}}));
}

TEST_F(ApplicationTest, ListenersStillRunWhenNoPageTakesTheEvent) {
  int heard = 0;
  app.listen("mic:level", [&](const AppHandle::Payload&) { ++heard; });
  EXPECT_FALSE(app.emit("mic:level", AppHandle::Payload(0.5)));  // no desktop yet
  app.attach(&desktop);
  desktop.pages_fail = true;
  EXPECT_FALSE(app.emit("mic:level", AppHandle::Payload(0.5)));
  EXPECT_EQ(heard, 2);
}

TEST_F(ApplicationTest, MainThreadJobsNeedARunningLoop) {
  EXPECT_FALSE(app.post_main([] {}));
  app.attach(&desktop);
  int ran = 0;
  EXPECT_TRUE(app.post_main([&] { ++ran; }));
  desktop.run_posted();
  EXPECT_EQ(ran, 1);
  desktop.loop_gone = true;
  EXPECT_FALSE(app.post_main([&] { ++ran; }));
  desktop.run_posted();
  EXPECT_EQ(ran, 1);
}

TEST_F(ApplicationTest, ShowHubGivesItATaskbarEntryShowsAndFocusesIt) {
  app.attach(&desktop);
  app.show_hub();
  EXPECT_EQ(desktop.recording("hub")->ops, (std::vector<std::string>{"taskbar", "show", "focus"}));
  EXPECT_TRUE(desktop.recording("pill")->ops.empty());

  // Failures of the window are ignored: every step is still asked for.
  desktop.recording("hub")->fails = true;
  app.show_hub();
  EXPECT_EQ(desktop.recording("hub")->ops.size(), 6u);
}

TEST_F(ApplicationTest, ShowHubOffTheMainThreadIsPostedThere) {
  app.attach(&desktop);
  std::thread([&] { app.show_hub(); }).join();
  EXPECT_TRUE(desktop.recording("hub")->ops.empty());
  desktop.run_posted();
  EXPECT_EQ(desktop.recording("hub")->ops, (std::vector<std::string>{"taskbar", "show", "focus"}));

  // With the loop gone the request is dropped.
  desktop.loop_gone = true;
  std::thread([&] { app.show_hub(); }).join();
  EXPECT_TRUE(desktop.posted.empty());
}

TEST_F(ApplicationTest, ShowHubAskedBeforeTheAttachShowsItOnceTheLoopRuns) {
  // A second launch that reaches the guard while this instance is still starting.
  std::thread([&] { app.show_hub(); }).join();
  app.attach(&desktop);
  EXPECT_TRUE(desktop.recording("hub")->ops.empty()) << "not before the loop runs";
  desktop.run_posted();
  EXPECT_EQ(desktop.recording("hub")->ops, (std::vector<std::string>{"taskbar", "show", "focus"}));
  desktop.run_posted();
  EXPECT_EQ(desktop.recording("hub")->ops.size(), 3u) << "asked for once, shown once";
}

TEST_F(ApplicationTest, ForwardsWindowsScreenTrayAndExitToTheDesktop) {
  EXPECT_EQ(app.window("hub"), nullptr);
  EXPECT_FALSE(app.primary_monitor());
  app.exit(0);  // nothing to end yet
  app.attach(&desktop);
  EXPECT_EQ(app.window("pill"), desktop.window("pill"));
  EXPECT_EQ(app.window("harness"), nullptr);
  EXPECT_EQ(app.primary_monitor()->scale, 1.5);
  EXPECT_EQ(app.pointer_position()->x, 3);
  app.set_tray_text("Tavlo Vadader", "");
  app.exit(0);
  EXPECT_EQ(desktop.tray_texts, (std::vector<std::pair<std::string, std::string>>{{"Tavlo Vadader", ""}}));
  EXPECT_EQ(desktop.exits, std::vector<int>{0});
}

}  // namespace
}  // namespace tw::app
