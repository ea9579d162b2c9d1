#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "instance_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using tw::testing::HelperProcess;
using tw::testing::ScopedEnv;
using tw::testing::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Autostart, EntryStartsTheRunningExecutableQuotedForTheExecKey) {
  TempDir tmp("tw-autostart");
  // Spaces and every character the Exec rules escape.
  const fs::path bin = tmp / "my apps/a$b\"c`d\\e 100%";
  fs::create_directories(bin);
  fs::copy_file(TW_INSTANCE_HELPER, bin / "helper");
  fs::permissions(bin / "helper", fs::perms::owner_all);

  HelperProcess enable({"autostart", "enable"}, {{"XDG_CONFIG_HOME", (tmp / "conf").string()}},
                       (bin / "helper").string());
  ASSERT_EQ(enable.line(), "ok");
  const fs::path entry = tmp / "conf/autostart/tavlo-whisper.desktop";
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Tavlo Vadader\n"
            "Exec=\"" + tmp.path().string() + "/my apps/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e 100%%/helper\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Only the entry: the temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);
}

TEST(Autostart, EnableRewritesAnEntryRemovedOutsideAndDisableRemovesIt) {
  TempDir home("tw-autostart-home");
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv h("HOME", home.path().string());
  const fs::path entry = home / ".config/autostart/tavlo-whisper.desktop";
  auto service = make_xdg_autostart();

  EXPECT_EQ(service->is_enabled(), false);
  ASSERT_TRUE(service->enable());
  EXPECT_EQ(service->is_enabled(), true);
  EXPECT_NE(read_file(entry).find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\"\n"),
            std::string::npos);

  fs::remove(entry);  // the user deleted it
  EXPECT_EQ(service->is_enabled(), false);
  ASSERT_TRUE(service->enable());
  EXPECT_TRUE(fs::exists(entry));

  ASSERT_TRUE(service->disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(service->disable()) << "an absent entry is already disabled";
}

TEST(Autostart, FailuresComeBackAsText) {
  TempDir tmp("tw-autostart-fail");
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
  auto service = make_xdg_autostart();

  // The autostart folder is a file (this holds even for root, unlike permissions).
  std::ofstream(tmp / "autostart") << "x";
  auto r = service->enable();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("cannot create " + (tmp / "autostart").string() + ": ", 0), 0u) << r.error();
  EXPECT_TRUE(service->disable()) << "no entry can exist there";
  fs::remove(tmp / "autostart");

  // The entry's name is taken by a folder: rename and unlink fail, no temp file is left.
  fs::create_directories(tmp / "autostart/tavlo-whisper.desktop/keep");
  r = service->enable();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("cannot write " + (tmp / "autostart/tavlo-whisper.desktop").string(), 0), 0u)
      << r.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "autostart"), fs::directory_iterator()), 1);
  r = service->disable();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("cannot remove ", 0), 0u) << r.error();

  ScopedEnv none("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(service->enable().error(), "no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
  EXPECT_FALSE(service->is_enabled());
}

}  // namespace
}  // namespace tw
