#include "permissions/permissions.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "permissions/settings_programs.h"

namespace tw::permissions {
namespace {

using testing::SettingsPrograms;

TEST_F(SettingsPrograms, OpensTheNearestPanelOfTheFirstInstalledProgram) {
  install("pavucontrol");
  ASSERT_TRUE(open_pane("mic"));
  EXPECT_EQ(log_after(1), "pavucontrol \n");

  install("gnome-control-center");
  std::string expected = "pavucontrol \n";
  const std::pair<const char*, const char*> rows[] = {
      {"mic", "gnome-control-center sound\n"},
      {"accessibility", "gnome-control-center universal-access\n"},
      {"inputMonitoring", "gnome-control-center keyboard\n"},
  };
  int lines = 1;
  for (const auto& [which, line] : rows) {
    ASSERT_TRUE(open_pane(which)) << which;
    expected += line;
    EXPECT_EQ(log_after(++lines), expected);
  }
}

TEST_F(SettingsPrograms, RefusalsAndMissingPrograms) {
  const std::pair<std::string, std::string> rows[] = {
      {"Mic", "unknown permission pane \"Mic\""},
      {"", "unknown permission pane \"\""},
      {"mic", "cannot open settings pane: no settings program found (tried gnome-control-center "
              "sound, pavucontrol)"},
      {"inputMonitoring",
       "cannot open settings pane: no settings program found (tried gnome-control-center keyboard)"},
  };
  for (const auto& [which, text] : rows) {
    auto r = open_pane(which);
    ASSERT_FALSE(r) << which;
    EXPECT_EQ(r.error(), text);
  }
  auto r = request_input_monitoring();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "input monitoring prompt failed: no settings program found (tried gnome-control-center keyboard)");
}

TEST_F(SettingsPrograms, InputMonitoringRequestOpensTheKeyboardPanel) {
  install("gnome-control-center");
  ASSERT_TRUE(request_input_monitoring());
  EXPECT_EQ(log_after(1), "gnome-control-center keyboard\n");
}

TEST(Permissions, CurrentAsksTheDesktopEveryTime) {
  tw::testing::FakeDesktopServices desktop;
  tw::testing::RecordingApp app;
  app.states_.desktop = &desktop;
  desktop.set_permissions({true, false, true});
  EXPECT_EQ(to_json(current(app)).dump(), R"({"mic":true,"accessibility":false,"inputMonitoring":true})");
  desktop.set_permissions({false, true, false});
  EXPECT_EQ(to_json(current(app)).dump(), R"({"mic":false,"accessibility":true,"inputMonitoring":false})");
}

}  // namespace
}  // namespace tw::permissions
