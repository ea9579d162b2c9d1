// The handlers of the desktop layer's events: the hub's close button, page loads, and the
// tray with its menu.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/shell_fakes.h"
#include "app/tray.h"
#include "app/window_events.h"
#include "config/config.h"
#include "fakes/recording_app.h"
#include "fakes/scoped_env.h"
#include "hotkey/fakes.h"
#include "hotkey/manager.h"

namespace tw::run {
namespace {

using tw::testing::RecordingWindow;
using Env = tw::testing::ScopedEnv;

class ExitRecordingApp : public tw::testing::RecordingApp {
 public:
  void exit(int status) override { exits.push_back(status); }
  std::vector<int> exits;
};

class WindowEventsTest : public ::testing::Test {
 protected:
  WindowEventsTest() {
    app.states_.config = &config;
    app.states_.hotkeys = &manager;
  }
  config::ConfigState config;
  tw::testing::FakeHotkeyLayer layer;
  hotkey::HotkeyManager manager{layer};
  ExitRecordingApp app;
  RecordingWindow hub{"hub"};
  RecordingWindow pill{"pill"};
};

TEST_F(WindowEventsTest, ClosingTheHubHidesItAndBringsSuspendedHotkeysBack) {
  (void)manager.register_from_config(app);
  ASSERT_EQ(layer.registered.size(), 2u);
  manager.suspend(app);
  ASSERT_TRUE(layer.registered.empty());

  EXPECT_TRUE(on_window_event(app, hub));
  EXPECT_EQ(hub.ops, (std::vector<std::string>{"hide", "skip-taskbar"}));
  EXPECT_EQ(layer.registered.size(), 2u);
  EXPECT_EQ(app.events_named("hotkeys:status").size(), 2u);

  // A window that refuses every request is still kept open.
  hub.fails = true;
  EXPECT_TRUE(on_window_event(app, hub));
}

TEST_F(WindowEventsTest, OtherWindowsCloseUntouched) {
  EXPECT_FALSE(on_window_event(app, pill));
  RecordingWindow other{"Hub"};
  EXPECT_FALSE(on_window_event(app, other));
  EXPECT_TRUE(pill.ops.empty());
  EXPECT_TRUE(other.ops.empty());
  EXPECT_TRUE(app.events_named("hotkeys:status").empty());
}

TEST(PageLoadTest, LinesOnlyInTestMode) {
  struct Case {
    std::optional<std::string> test_script;
    std::string expected;
  };
  for (const Case& c : {Case{std::nullopt, ""},
                        Case{"1", "tavlo-whisper: page Started tw://localhost/index.html\n"
                                  "tavlo-whisper: page Finished tw://localhost/index.html\n"},
                        Case{"", "tavlo-whisper: page Started tw://localhost/index.html\n"
                                 "tavlo-whisper: page Finished tw://localhost/index.html\n"},
                        Case{"\xff", ""}}) {
    Env env("TW_TEST_SCRIPT", c.test_script);
    tw::testing::RecordingApp app;
    app.states_.test_mode = app::test_mode_from_environment();  // as start-up reads it
    ::testing::internal::CaptureStderr();
    on_page_load(app, platform::PageLoadKind::Started, "tw://localhost/index.html");
    on_page_load(app, platform::PageLoadKind::Finished, "tw://localhost/index.html");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
  }
}

TEST(TrayTest, TheMenuAndItsIcon) {
  const platform::Image icon{.width = 2, .height = 1, .rgba = {1, 2, 3, 4, 5, 6, 7, 8}};
  ::testing::internal::CaptureStderr();
  const platform::TraySpec spec = tray_spec(icon);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(spec.id, "tavlo-whisper");
  EXPECT_EQ(spec.tooltip, "Tavlo Vadader");
  ASSERT_EQ(spec.items.size(), 2u);
  EXPECT_EQ(spec.items[0].id + "/" + spec.items[0].label, "open-hub/Open Tavlo Vadader");
  EXPECT_EQ(spec.items[1].id + "/" + spec.items[1].label, "quit/Quit Tavlo Vadader");
  ASSERT_TRUE(spec.icon_rgba.has_value());
  EXPECT_EQ(spec.icon_rgba->first, (std::pair{2, 1}));
  EXPECT_EQ(spec.icon_rgba->second, icon.rgba);
}

TEST(TrayTest, WithoutAnIconTheTrayIsBlankAndSaysSo) {
  tw::testing::StubDesktop desktop;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(setup_tray(desktop, std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavlo-whisper: bundled window icon missing; tray icon may be blank\n");
  ASSERT_EQ(desktop.trays.size(), 1u);
  EXPECT_FALSE(desktop.trays[0].icon_rgba.has_value());
  EXPECT_EQ(desktop.trays[0].items.size(), 2u);

  desktop.tray_error = "no status notifier";
  auto failed = setup_tray(desktop, std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no status notifier");
}

TEST_F(WindowEventsTest, MenuItems) {
  on_tray_item(app, "open-hub");
  on_tray_item(app, "open-hub");  // also when it is already visible
  on_tray_item(app, "Quit");
  on_tray_item(app, "main");
  EXPECT_EQ(app.hub_shown(), 2);
  EXPECT_TRUE(app.exits.empty());
  on_tray_item(app, "quit");
  EXPECT_EQ(app.exits, std::vector<int>{0});
}

}  // namespace
}  // namespace tw::run
