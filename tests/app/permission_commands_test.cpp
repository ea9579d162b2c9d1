#include "app/permission_commands.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "permissions/settings_programs.h"

namespace tw::app {
namespace {

using json = nlohmann::json;

class PermissionCommands : public permissions::testing::SettingsPrograms {
 protected:
  void SetUp() override {
    app_.states_.desktop = &desktop_;
    desktop_.set_permissions({false, true, true});
  }
  static constexpr const char* kStatus = R"({"mic":false,"accessibility":true,"inputMonitoring":true})";
  tw::testing::FakeDesktopServices desktop_;
  tw::testing::RecordingApp app_;
};

TEST_F(PermissionCommands, ReadsAndRequestsGiveTheFreshStatus) {
  EXPECT_EQ(get_permissions(app_)->dump(), kStatus);
  EXPECT_EQ(request_mic_permission(app_)->dump(), kStatus);
  install("gnome-control-center");
  for (const char* which : {"mic", "accessibility", "inputMonitoring"}) {
    auto r = request_permission(app_, json{{"which", which}});
    ASSERT_TRUE(r) << which;
    EXPECT_EQ(r->dump(), kStatus);
  }
  EXPECT_EQ(log_after(1), "gnome-control-center keyboard\n");
  desktop_.set_permissions({true, true, true});
  EXPECT_EQ(get_permissions(app_)->dump(), R"({"mic":true,"accessibility":true,"inputMonitoring":true})");
}

TEST_F(PermissionCommands, Refusals) {
  struct Row {
    Result<nlohmann::ordered_json> got;
    std::string text;
  };
  const Row rows[] = {
      {request_permission(app_, json{{"which", "Mic"}}), "unknown permission \"Mic\""},
      {request_permission(app_, json{{"which", "inputMonitoring"}}),
       "input monitoring prompt failed: no settings program found (tried gnome-control-center keyboard)"},
      {request_permission(app_, json::object()),
       "invalid argument \"which\" for command request_permission: missing"},
      {open_permission_pane(json{{"which", ""}}), "unknown permission pane \"\""},
      {open_permission_pane(json{{"which", 3}}),
       "invalid argument \"which\" for command open_permission_pane: expected a string"},
      {open_permission_pane(json{{"which", "mic"}}),
       "cannot open settings pane: no settings program found (tried gnome-control-center sound, pavucontrol)"},
  };
  for (const auto& row : rows) {
    ASSERT_FALSE(row.got) << row.text;
    EXPECT_EQ(row.got.error(), row.text);
  }
}

TEST_F(PermissionCommands, OpenPaneGivesNullOnceStarted) {
  install("pavucontrol");
  auto r = open_permission_pane(json{{"which", "mic"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(log_after(1), "pavucontrol \n");
}

}  // namespace
}  // namespace tw::app
