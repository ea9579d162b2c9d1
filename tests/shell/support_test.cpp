// The black-box helpers against a program whose behaviour is known: the GTK test window.
#include <gtest/gtest.h>

#include "shell/support.h"
#include "shell/tray.h"
#include "shell/x11_probe.h"
#include "x11/support.h"

namespace tw::shell::testing {
namespace {

TEST(XProbeTest, FindsAWindowByProcessAndTitleAndClosesItThroughTheWindowManager) {
  TempDir dir("tw-shell-probe");
  auto window = proc::spawn({TW_TEST_WINDOW,
                             {"--out", (dir / "text").string(), "--ready", (dir / "ready").string(), "--class",
                              "TwProbeWindow"}});
  ASSERT_TRUE(window.has_value()) << window.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "ready"); }));
  XProbe x;
  ASSERT_TRUE(x.ok());
  auto found = x.find(window->pid(), "tw test window");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::to_string(*found), tw::testing::read_file(dir / "ready"));
  EXPECT_EQ(x.wm_class(*found), "tw_test_window/TwProbeWindow");
  EXPECT_TRUE(x.viewable(*found));
  auto g = x.geometry(*found);
  EXPECT_EQ(g.width, 480);
  EXPECT_EQ(g.height, 240);
  ASSERT_EQ(x.input_rects(*found).size(), 1u) << "an unshaped window takes input everywhere";
  EXPECT_EQ(x.toplevel_at(g.x + 10, g.y + 10), x.toplevel_of(*found));
  EXPECT_EQ(Tray::count_of(window->pid()), 0);

  x.request_close(*found);
  EXPECT_TRUE(eventually([&] { return x.windows_of(window->pid()).empty(); }));
  auto status = window->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success()) << status->to_string();
}

}  // namespace
}  // namespace tw::shell::testing
