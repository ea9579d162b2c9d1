// The test desktops themselves: every service the desktop tests rely on is up and private.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/pulse_source.h"
#include "fakes/temp_dir.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>

namespace {

using tw::testing::shell_output;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool selection_owned(Display* d, const char* name) {
  return XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
}

TEST(TestDesktop, RuntimeFolderIsPrivateAndHoldsTheMicFifo) {
  struct stat st {};
  ASSERT_EQ(stat(env("XDG_RUNTIME_DIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(env("TW_TEST_MIC_FIFO").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(env("TW_TEST_MIC_RATE"), "48000");
}

TEST(TestDesktop, DisplayHasWindowManagerAndCompositor) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "DISPLAY=" << env("DISPLAY");
  EXPECT_TRUE(selection_owned(d, "_NET_WM_CM_S0")) << "no compositing manager";
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  Atom type;
  int format;
  unsigned long n = 0, left;
  unsigned char* data = nullptr;
  ASSERT_NE(check, None);
  XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                     &format, &n, &left, &data);
  EXPECT_EQ(n, 1u) << "no window manager";
  if (data) XFree(data);
  XCloseDisplay(d);
}

TEST(TestDesktop, AudioServerHasTheNullSinkAndPipeSource) {
  EXPECT_NE(shell_output("pactl get-default-source"), "");
  EXPECT_EQ(shell_output("pactl get-default-source"), "mic\n");
  EXPECT_EQ(shell_output("pactl get-default-sink"), "out\n");
  EXPECT_NE(shell_output("pactl list short sources").find("s16le 1ch 48000Hz"), std::string::npos);
}

TEST(TestDesktop, SessionBusAnswers) {
  EXPECT_NE(shell_output("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                "/org/freedesktop/DBus org.freedesktop.DBus.GetId 2>&1")
                .find("string"),
            std::string::npos);
}

// Developers run suites side by side, each with a desktop of its own: desktops started at
// the same moment all come up, each on an X server that is still its own once its first
// client has gone.
TEST(TestDesktop, DesktopsStartedAtOnceAllComeUp) {
  tw::testing::TempDir dir;
  const std::string script = TW_SOURCE_DIR "/scripts/test-desktop";
  const std::string run =
      "cd '" + dir.path().string() + "' && for round in 1 2 3 4 5; do "
      "  for i in 1 2 3 4 5 6; do "
      "    ( bash '" + script + "' start s$i >/dev/null 2>&1 && "
      "      bash '" + script + "' exec s$i xdotool getdisplaygeometry >/dev/null 2>&1 && "
      "      echo up || echo down ) & "
      "  done; wait; "
      "  for i in 1 2 3 4 5 6; do bash '" + script + "' stop s$i & done; wait; "
      "done";
  std::string out = shell_output(run);
  std::size_t up = 0;
  for (std::size_t at = out.find("up\n"); at != std::string::npos; at = out.find("up\n", at + 1)) ++up;
  EXPECT_EQ(up, 30u) << out;
}

// A pool's desktops are told apart by the allocation CTest hands a test: each id runs the
// command on that desktop, no allocation on desktop 0, and stopping the pool ends them all.
TEST(TestDesktop, APoolRunsEachCommandOnTheDesktopItWasGiven) {
  tw::testing::TempDir dir;
  const std::string script = "bash '" TW_SOURCE_DIR "/scripts/test-desktop' ";
  const std::string pool = "'" + (dir.path() / "pool").string() + "'";
  ASSERT_EQ(shell_output(script + "start-pool " + pool + " 3 2>&1 && echo started"), "started\n");
  const auto on = [&](const std::string& allocation) {
    return shell_output(allocation + " " + script + "exec " + pool + " sh -c 'echo $DISPLAY' 2>&1");
  };
  const auto given = [&](int id) {
    return on("CTEST_RESOURCE_GROUP_COUNT=1 CTEST_RESOURCE_GROUP_0=desktops CTEST_RESOURCE_GROUP_0_DESKTOPS=id:" +
              std::to_string(id) + ",slots:1");
  };
  std::vector<std::string> displays;
  for (int id = 0; id < 3; ++id) {
    displays.push_back(given(id));
    EXPECT_EQ(displays.back(), shell_output(". " + pool + "/" + std::to_string(id) + ".env && echo $DISPLAY"));
    for (int earlier = 0; earlier < id; ++earlier) EXPECT_NE(displays[earlier], displays[id]);
  }
  EXPECT_EQ(on(""), displays[0]);
  EXPECT_NE(given(3).find("no desktop state"), std::string::npos);

  shell_output(script + "stop-pool " + pool);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pool"));
  for (const auto& display : displays) {
    EXPECT_EQ(shell_output("DISPLAY=" + display.substr(0, display.size() - 1) +
                           " xdotool getdisplaygeometry >/dev/null 2>&1 || echo gone"),
              "gone\n");
  }
}

}  // namespace
