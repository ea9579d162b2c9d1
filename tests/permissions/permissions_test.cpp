#include "permissions/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/fake_desktop.h"
#include "fakes/recording_app.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

namespace tw::permissions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A PATH holding only the settings programs a test installs; each one appends its name
// and arguments to a log and exits.
class SettingsPrograms : public ::testing::Test {
 protected:
  void install(const std::string& name) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log_.string() << "'\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // The log once it has `lines` lines; the programs are not waited for, so poll.
  std::string log_after(int lines) {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(log_);
      std::stringstream s;
      s << in.rdbuf();
      std::string text = s.str();
      if (std::count(text.begin(), text.end(), '\n') >= lines) return text;
      std::this_thread::sleep_for(10ms);
    }
    return "(no log)";
  }

  tw::testing::TempDir dir_{"tw-perm"};
  fs::path log_ = dir_ / "log";
  tw::testing::ScopedEnv path_{"PATH", dir_.path().string()};
};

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
  tw::testing::FakeDesktop desktop;
  tw::testing::RecordingApp app;
  app.states_.desktop = &desktop;
  desktop.set_permissions({true, false, true});
  EXPECT_EQ(to_json(current(app)).dump(), R"({"mic":true,"accessibility":false,"inputMonitoring":true})");
  desktop.set_permissions({false, true, false});
  EXPECT_EQ(to_json(current(app)).dump(), R"({"mic":false,"accessibility":true,"inputMonitoring":false})");
}

}  // namespace
}  // namespace tw::permissions
