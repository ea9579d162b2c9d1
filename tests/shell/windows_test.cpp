// The program's windows and its single instance, as a user of the desktop sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/fixture.h"

namespace tw::shell::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

class WindowsTest : public ::testing::Test {
 protected:
  Home home;
  SpeechServer server = SpeechServer::sphinx();
  XProbe x;
};

TEST_F(WindowsTest, StartsWithBothWindowsHiddenAndTheTrayMenu) {
  home.write_config(onboarded());
  App app(home, &server);
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  auto hub = x.find(app.pid(), kHubTitle);
  auto pill = x.find(app.pid(), kPillTitle);
  ASSERT_TRUE(hub.has_value());
  ASSERT_TRUE(pill.has_value());
  EXPECT_FALSE(x.viewable(*hub));
  EXPECT_FALSE(x.viewable(*pill));
  for (auto w : {*hub, *pill}) EXPECT_EQ(x.wm_class(w), "tavlo-whisper/Tavlo-whisper");

  auto tray = tray_of(app);
  ASSERT_TRUE(tray.has_value());
  EXPECT_THAT(tray->items(), ElementsAre(Field(&TrayItem::label, kOpenItem), Field(&TrayItem::label, kQuitItem)));
  for (const auto& item : tray->items()) EXPECT_TRUE(item.enabled) << item.label;
  EXPECT_EQ(tray->property("Id").value_or(""), "tavlo-whisper");
  EXPECT_TRUE(settled_server(app, server, *tray).has_value());
  EXPECT_FALSE(x.viewable(*hub)) << "onboarding is complete: the start is silent";
}

TEST_F(WindowsTest, FirstRunShowsTheHubAndClosingItOnlyHidesIt) {
  App app(home, &server);
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  auto hub = x.find(app.pid(), kHubTitle);
  ASSERT_TRUE(hub.has_value());
  ASSERT_TRUE(eventually([&] { return x.viewable(*hub); }, 10s)) << "shown after its paint or 3 s";
  auto g = x.geometry(*hub);
  EXPECT_EQ(g.width, 920);
  EXPECT_EQ(g.height, 640);
  EXPECT_TRUE(eventually([&] { return x.active_window() == *hub; })) << "the hub takes the focus";

  x.request_close(*hub);
  ASSERT_TRUE(eventually([&] { return !x.viewable(*hub); }));
  EXPECT_TRUE(app.running());
  EXPECT_EQ(x.find(app.pid(), kHubTitle), hub) << "hidden, not destroyed";

  auto tray = tray_of(app);
  ASSERT_TRUE(tray.has_value());
  ASSERT_TRUE(tray->click(kOpenItem));
  EXPECT_TRUE(eventually([&] { return x.viewable(*hub); })) << "the same window comes back";
  EXPECT_TRUE(app.running());
}

TEST_F(WindowsTest, SecondLaunchShowsTheFirstInstancesHubAndExitsZero) {
  home.write_config(onboarded());
  App first(home, &server);
  ASSERT_TRUE(first.wait_for_line(kReadyLine));
  auto hub = x.find(first.pid(), kHubTitle);
  ASSERT_TRUE(hub.has_value());
  ASSERT_FALSE(x.viewable(*hub));
  auto tray = tray_of(first);
  ASSERT_TRUE(tray.has_value());
  ASSERT_TRUE(settled_server(first, server, *tray).has_value());

  App second(home, &server, {.args = {"--ignored", "argument"}});
  auto status = second.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the second launch keeps running";
  EXPECT_TRUE(status->success()) << status->to_string();
  EXPECT_FALSE(second.has_line(kReadyLine));
  EXPECT_TRUE(eventually([&] { return x.viewable(*hub); }));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(Tray::count_of(first.pid()), 1);
  EXPECT_EQ(processes_running(server.program()).size(), 1u) << "one speech server, the first's";
}

TEST_F(WindowsTest, TestModePrintsEachPageLoad) {
  App app(home, &server, {.test_mode = true});
  ASSERT_TRUE(app.wait_for_line(kReadyLine));
  for (const std::string page : {"index.html", "pill.html"}) {
    std::string started = "tavlo-whisper: page Started tw://localhost/" + page;
    std::string finished = "tavlo-whisper: page Finished tw://localhost/" + page;
    ASSERT_TRUE(app.wait_for_line(finished)) << page;
    auto lines = app.lines();
    auto s = std::find(lines.begin(), lines.end(), started);
    auto f = std::find(lines.begin(), lines.end(), finished);
    EXPECT_TRUE(s != lines.end() && s < f) << page;
  }
}

}  // namespace
}  // namespace tw::shell::testing
