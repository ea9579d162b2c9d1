#pragma once
// A PATH holding only the settings programs a test installs; each one appends its name and
// arguments to a log and exits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

namespace tw::permissions::testing {

class SettingsPrograms : public ::testing::Test {
 protected:
  void install(const std::string& name) {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log_.string() << "'\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  // The log once it has `lines` lines; the programs are not waited for, so poll.
  std::string log_after(int lines) {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(log_);
      std::stringstream s;
      s << in.rdbuf();
      std::string text = s.str();
      if (std::count(text.begin(), text.end(), '\n') >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(no log)";
  }

  tw::testing::TempDir dir_{"tw-perm"};
  std::filesystem::path log_ = dir_ / "log";
  tw::testing::ScopedEnv path_{"PATH", dir_.path().string()};
};

}  // namespace tw::permissions::testing
