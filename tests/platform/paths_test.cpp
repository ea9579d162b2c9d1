#include "platform/paths.h"

#include <gtest/gtest.h>

#include "fakes/scoped_env.h"

namespace tw::paths {
namespace {

using tw::testing::ScopedEnv;
using Path = std::optional<std::filesystem::path>;

struct Case {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  Path config;  // expected config_dir(); data_dir() mirrors it with the data names
  Path data;
};

TEST(Paths, XdgFoldersFallBackToHome) {
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf", "/x/conf"},
      {std::nullopt, "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"relative/dir", "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"/bad\xFF", "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative", "also/relative", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"/x/conf", std::nullopt, "/x/conf", "/x/conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("<unset>") + " / " + c.home.value_or("<unset>"));
    ScopedEnv home("HOME", c.home);
    {
      ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
      ScopedEnv other("XDG_DATA_HOME", std::nullopt);
      EXPECT_EQ(config_dir(), c.config);
    }
    {
      ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
      ScopedEnv other("XDG_CONFIG_HOME", std::nullopt);
      EXPECT_EQ(data_dir(), c.data);
    }
  }
}

TEST(Paths, TempDir) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/tw");
    EXPECT_EQ(temp_dir(), "/var/tmp/tw");
  }
  for (const auto& v : {std::optional<std::string>{}, std::optional<std::string>{""},
                        std::optional<std::string>{"rel"}}) {
    ScopedEnv tmp("TMPDIR", v);
    EXPECT_EQ(temp_dir(), "/tmp");
  }
}

TEST(Paths, ExecutablePathIsThisTestProgram) {
  auto p = executable_path();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_absolute());
  EXPECT_EQ(p->filename(), "paths_test");
}

}  // namespace
}  // namespace tw::paths
