// The tray on the session bus, read and clicked through its StatusNotifierItem and
// dbusmenu objects by gdbus, as a panel would.

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "platform/gtk_support.h"
#include "platform/process.h"

namespace tw::testing {
namespace {

// gdbus's output, run while this process keeps answering on the bus. gdbus prints in the
// locale's character set ('?' for "…" where no locale is set): it is told UTF-8.
std::string gdbus(std::vector<std::string> args) {
  auto out = off_main([&] {
    return proc::run({"gdbus", std::move(args), {{"LC_ALL", "C.UTF-8"}}, proc::Stdio::Null, proc::Stdio::Pipe,
                      proc::Stdio::Pipe});
  });
  if (!out) return "<" + out.error() + ">";
  return out->status.success() ? out->out : "<" + out->err + ">";
}

class GtkTrayTest : public ::testing::Test {
 protected:
  // The session bus connection of the process, which the indicator shares; held so that
  // its name stays the same for the whole test.
  void SetUp() override {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    name = g_dbus_connection_get_unique_name(bus);
  }
  void TearDown() override {
    rig.desktop.reset();
    if (bus) g_object_unref(bus);
  }
  std::string call(const std::string& path, const std::string& method, std::vector<std::string> args = {}) {
    std::vector<std::string> all{"call", "--session", "--dest", name, "--object-path", path, "--method", method};
    all.insert(all.end(), args.begin(), args.end());
    return gdbus(std::move(all));
  }
  std::string item_property(const std::string& prop) {
    return call(item_path, "org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierItem", prop});
  }
  bool wait_exported() {
    return pump_until([&] { return item_property("Id").find(id) != std::string::npos; });
  }

  DesktopRig rig;
  GDBusConnection* bus = nullptr;
  std::string name;
  std::string id = "tw-tray-test-" + std::to_string(::getpid());
  std::string item_path = "/org/ayatana/NotificationItem/" + std::regex_replace(id, std::regex("-"), "_");
};

platform::TraySpec spec_with(std::string id, bool icon) {
  platform::TraySpec spec{std::move(id), "Tray tip", {{"open-hub", "Open it"}, {"quit", "Quit it"}}, std::nullopt};
  if (icon) spec.icon_rgba = {{{24, 16}, std::vector<std::uint8_t>(24 * 16 * 4, 0xC0)}};
  return spec;
}

TEST_F(GtkTrayTest, MenuItemsReachTheHandlerWhenClickedOnTheBus) {
  ASSERT_TRUE(rig.desktop->create_tray(spec_with(id, true)));
  ASSERT_TRUE(wait_exported()) << item_property("Id");
  EXPECT_NE(item_property("Title").find("'Tray tip'"), std::string::npos) << item_property("Title");

  std::smatch m;
  std::string menu_reply = item_property("Menu");
  ASSERT_TRUE(std::regex_search(menu_reply, m, std::regex("objectpath '([^']+)'"))) << menu_reply;
  std::string menu = m[1];
  std::string layout = call(menu, "com.canonical.dbusmenu.GetLayout", {"0", "--", "-1", "@as []"});
  std::vector<std::pair<std::string, std::string>> items;  // dbusmenu id, label
  std::regex item_re(R"(\((\d+), \{[^}]*'label': <'([^']*)'>)");
  for (std::sregex_iterator it(layout.begin(), layout.end(), item_re), end; it != end; ++it)
    items.emplace_back((*it)[1], (*it)[2]);
  ASSERT_EQ(items.size(), 2u) << layout;
  EXPECT_EQ(items[0].second, "Open it");
  EXPECT_EQ(items[1].second, "Quit it");

  for (int i : {1, 0}) call(menu, "com.canonical.dbusmenu.Event", {items[i].first, "clicked", "<\"\">", "0"});
  ASSERT_TRUE(pump_until([&] { return rig.seen.tray_items.size() == 2; }));
  EXPECT_EQ(rig.seen.tray_items, (std::vector<std::string>{"quit", "open-hub"}));
}

TEST_F(GtkTrayTest, IconIsAPrivatePngAndTheTextFollowsFromAnyThread) {
  ASSERT_TRUE(rig.desktop->create_tray(spec_with(id, true)));
  ASSERT_TRUE(wait_exported());
  std::smatch m;
  std::string name_reply = item_property("IconName");
  ASSERT_TRUE(std::regex_search(name_reply, m, std::regex("<'(/[^']+)'>"))) << name_reply;
  std::string file = m[1];
  std::string dir = std::filesystem::path(file).parent_path().string();
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int w = 0, h = 0;
  EXPECT_NE(gdk_pixbuf_get_file_info(file.c_str(), &w, &h), nullptr) << file;
  EXPECT_EQ(std::pair(w, h), std::pair(24, 16));

  off_main([&] { rig.desktop->set_tray_text("Busy tip", "…"); return 0; });
  EXPECT_TRUE(pump_until([&] { return item_property("Title").find("'Busy tip'") != std::string::npos; }));
  EXPECT_NE(item_property("XAyatanaLabel").find("'…'"), std::string::npos) << item_property("XAyatanaLabel");
  rig.desktop->set_tray_text("Tray tip", "");
  EXPECT_NE(item_property("XAyatanaLabel").find("<''>"), std::string::npos) << item_property("XAyatanaLabel");

  EXPECT_FALSE(rig.desktop->create_tray(spec_with(id + "-again", true))) << "one tray per desktop";
  rig.desktop.reset();
  EXPECT_FALSE(std::filesystem::exists(dir)) << "the icon folder goes with the tray";
}

// The application may end without tearing the tray down; the next tray removes the icon
// files whose process has gone, and only those.
TEST_F(GtkTrayTest, IconFilesOfEndedProcessesAreRemoved) {
  auto spawn = [](std::vector<std::string> args) {
    auto child = proc::spawn({args[0], {args.begin() + 1, args.end()}});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
  };
  proc::Child ended = spawn({"true"}), alive = spawn({"sleep", "60"});
  ASSERT_TRUE(ended.wait());
  std::filesystem::path folder = std::filesystem::path(g_getenv("XDG_RUNTIME_DIR")) / "tavlo-whisper-tray";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  auto file = [&](pid_t pid) { return folder / ("icon-" + std::to_string(pid) + "-1.png"); };
  for (pid_t pid : {ended.pid(), alive.pid()}) std::ofstream(file(pid)) << "old";
  ASSERT_TRUE(rig.desktop->create_tray(spec_with(id, true)));
  EXPECT_FALSE(std::filesystem::exists(file(ended.pid())));
  EXPECT_TRUE(std::filesystem::exists(file(alive.pid())));
  alive.kill_and_wait();
  std::filesystem::remove(file(alive.pid()));
}

// No runtime folder and a cache folder that cannot be made: the tray is still built,
// blank, with one line.
TEST_F(GtkTrayTest, AnIconWithNowhereToGoLeavesTheTrayBlank) {
  TempDir dir("tw-tray-nowhere");
  std::ofstream(dir / "file") << "not a folder";
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "missing").string());
  ScopedEnv cache("XDG_CACHE_HOME", (dir / "file" / "cache").string());
  ::testing::internal::CaptureStderr();
  auto made = rig.desktop->create_tray(spec_with(id, true));
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made) << made.error();
  EXPECT_NE(err.find("tray icon may be blank"), std::string::npos) << err;
  ASSERT_TRUE(wait_exported());
  EXPECT_NE(item_property("IconName").find("<''>"), std::string::npos) << item_property("IconName");
}

TEST_F(GtkTrayTest, WithoutPixelsTheIconIsBlank) {
  ASSERT_TRUE(rig.desktop->create_tray(spec_with(id, false)));
  ASSERT_TRUE(wait_exported());
  EXPECT_NE(item_property("IconName").find("<''>"), std::string::npos) << item_property("IconName");
  platform::TraySpec bad = spec_with(id + "-bad", true);
  bad.icon_rgba->second.pop_back();
  DesktopRig other;
  EXPECT_FALSE(other.desktop->create_tray(bad));
}

}  // namespace
}  // namespace tw::testing
