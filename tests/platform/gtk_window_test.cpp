// The desktop's windows on the test desktop, as the window manager and other programs see
// them through the X server.

#include <gtest/gtest.h>

#include "platform/gtk_support.h"

namespace tw::testing {
namespace {

const std::pair<std::string, std::string> OUR_CLASS{"tavlo-whisper", "Tavlo-whisper"};

class GtkWindowTest : public ::testing::Test {
 protected:
  DesktopRig rig;
};

TEST_F(GtkWindowTest, WindowsStartHiddenAndCarryTheirSettings) {
  auto& hub = rig.open(hub_spec("hub"));
  auto& pill = rig.open(pill_spec("pill"));
  XWindow hub_x = xid_of("tw-test hub"), pill_x = xid_of("tw-test pill");
  ASSERT_NE(hub_x, 0u);
  ASSERT_NE(pill_x, 0u);
  for (auto [window, xid] : {std::pair{&hub, hub_x}, std::pair{&pill, pill_x}}) {
    SCOPED_TRACE(window->label());
    EXPECT_EQ(window->is_visible(), Result<bool>(false));
    EXPECT_FALSE(is_mapped(xid));
    EXPECT_EQ(wm_class(xid), OUR_CLASS);
    EXPECT_FALSE(override_redirect(xid)) << "the window manager must manage it";
  }
  EXPECT_EQ(visual_depth(pill_x), 32) << "the transparent window needs an RGBA visual";
  EXPECT_EQ(visual_depth(hub_x), 24);
  EXPECT_EQ(motif_decorations(pill_x), std::optional<long>(0));
  EXPECT_EQ(motif_decorations(hub_x), std::nullopt);
  ASSERT_TRUE(hub.show());
  ASSERT_TRUE(pill.show());
  const std::set<std::string> pill_state{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                         "_NET_WM_STATE_SKIP_PAGER"};
  EXPECT_TRUE(pump_until([&] { return is_mapped(pill_x) && std::ranges::includes(net_wm_state(pill_x), pill_state); }))
      << "pill state has " << net_wm_state(pill_x).size() << " atoms";
  EXPECT_TRUE(pump_until([&] { return is_mapped(hub_x); }));
  for (const auto& atom : pill_state) EXPECT_FALSE(net_wm_state(hub_x).contains(atom)) << atom;
  EXPECT_EQ(hub.is_visible(), Result<bool>(true));
  int s = gdk_scale();
  EXPECT_EQ(min_size_hint(hub_x), (std::optional<std::pair<int, int>>({260 * s, 160 * s})));
}

TEST_F(GtkWindowTest, TaskbarEntryAndWorkspacesFollowTheCallsFromAnyThread) {
  auto& hub = rig.open(hub_spec("hub"));
  XWindow xid = xid_of("tw-test hub");
  ASSERT_TRUE(hub.show());
  ASSERT_TRUE(pump_until([&] { return is_mapped(xid); }));
  auto has = [&](const char* atom) { return net_wm_state(xid).contains(atom); };
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(off_main([&] { return hub.set_skip_taskbar(on); }));
    EXPECT_TRUE(pump_until([&] { return has("_NET_WM_STATE_SKIP_TASKBAR") == on; }));
    ASSERT_TRUE(off_main([&] { return hub.set_visible_on_all_workspaces(on); }));
    EXPECT_TRUE(pump_until([&] { return (net_wm_desktop(xid) == 0xFFFFFFFFul) == on; }));
  }
  ASSERT_TRUE(off_main([&] { return hub.hide(); }));
  EXPECT_TRUE(pump_until([&] { return !is_mapped(xid); }));
  EXPECT_EQ(off_main([&] { return hub.is_visible(); }), Result<bool>(false));
}

TEST_F(GtkWindowTest, ClickThroughEmptiesTheInputShapeAndRestoresIt) {
  auto& pill = rig.open(pill_spec("pill"));
  XWindow xid = xid_of("tw-test pill");
  ASSERT_TRUE(pill.show());
  ASSERT_TRUE(pump_until([&] { return is_mapped(xid); }));
  EXPECT_EQ(input_rect_count(xid), 1);
  for (bool ignore : {true, false, true}) {
    ASSERT_TRUE(off_main([&] { return pill.set_ignore_cursor_events(ignore); }));
    EXPECT_EQ(input_rect_count(xid), ignore ? 0 : 1) << "ignore=" << ignore;
  }
}

// Everything crosses the interface in physical pixels; GTK works in logical ones, so a
// run with GDK_SCALE=2 shows the conversion.
TEST_F(GtkWindowTest, GeometryIsInPhysicalPixels) {
  auto& pill = rig.open(pill_spec("pill"));
  XWindow xid = xid_of("tw-test pill");
  const int s = gdk_scale();
  auto [width, height] = display_size();
  auto monitor = off_main([&] { return rig.desktop->primary_monitor(); });
  ASSERT_TRUE(monitor);
  EXPECT_EQ(std::tuple(monitor->frame.x, monitor->frame.y, monitor->frame.width, monitor->frame.height),
            std::tuple(0, 0, width, height));
  EXPECT_EQ(monitor->scale, s);

  ASSERT_TRUE(off_main([&] { return pill.set_position(200, 120); }));
  ASSERT_TRUE(pill.show());
  EXPECT_TRUE(pump_until([&] { return is_mapped(xid) && root_position(xid) == std::pair(200, 120); }))
      << "at " << root_position(xid).first << "," << root_position(xid).second;
  auto rect = off_main([&] { return pill.outer_rect(); });
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_EQ(std::tuple(rect->x, rect->y, rect->width, rect->height), std::tuple(200, 120, 220 * s, 56 * s));

  warp_pointer(322, 204);
  auto pointer = off_main([&] { return rig.desktop->pointer_position(); });
  ASSERT_TRUE(pointer);
  EXPECT_EQ(std::pair(pointer->x, pointer->y), std::pair(322.0, 204.0));
}

TEST_F(GtkWindowTest, CloseRequestsAskTheHandler) {
  auto& hub = rig.open(hub_spec("hub"));
  XWindow xid = xid_of("tw-test hub");
  ASSERT_TRUE(hub.show());
  ASSERT_TRUE(pump_until([&] { return is_mapped(xid); }));
  request_close(xid);
  ASSERT_TRUE(pump_until([&] { return rig.seen.close_requests.size() == 1; }));
  EXPECT_EQ(rig.seen.close_requests[0], "hub");
  EXPECT_EQ(hub.is_visible(), Result<bool>(true)) << "a kept window stays";

  // A reply kept by the core for the page of a window that then goes is dropped.
  ASSERT_TRUE(rig.script("hub", "twCall('later')"));
  ASSERT_TRUE(rig.wait_calls("later", 1));
  rig.seen.keep_open = false;
  request_close(xid);
  ASSERT_TRUE(pump_until([&] { return !hub.is_visible().has_value(); }));
  EXPECT_EQ(hub.show().error(), "the window is closed");
  rig.calls("later")[0]->reply(nlohmann::ordered_json("too late"));
  off_main([&] { rig.calls("later")[0]->reply(nlohmann::ordered_json("twice")); return 0; });
  pump_until([] { return false; }, 100ms);
  EXPECT_TRUE(rig.calls("settled").empty());
}

}  // namespace
}  // namespace tw::testing
