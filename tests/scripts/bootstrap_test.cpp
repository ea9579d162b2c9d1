// The bootstrap as the run and test commands call it, with apt-get, dpkg-query, cmake,
// curl and npm replaced by stand-ins that write down what they were asked: which packages
// each command installs, and the wait for a package lock that another package manager
// holds (a lock file of the test's own, held with flock, never the machine's).

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fakes/temp_dir.h"
#include "platform/process.h"
#include "scripts/stubs.h"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSource = TW_SOURCE_DIR;

void copy_into(const fs::path& tree, const fs::path& relative) {
  fs::create_directories((tree / relative).parent_path());
  fs::copy_file(kSource / relative, tree / relative);
}

void put_program(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all);
}

// The test desktop and what drives it: the packages a user's desktop must never get from
// the run command.
const std::set<std::string> kTestPackages = {"xvfb", "xauth", "openbox", "xcompmgr", "xdotool", "xclip",
                                             "imagemagick", "pulseaudio", "pulseaudio-utils", "espeak-ng", "sox",
                                             "pv", "chromium", "sqlite3", "pocketsphinx-en-us"};

// A copy of the scripts in a tree of their own, whose whisper-server, npm downloads and
// program are already there, so the run command goes through to its end with nothing
// built, fetched or started for real.
class RunCommand : public ::testing::Test {
 protected:
  RunCommand() {
    for (const char* f : {"scripts/run", "scripts/bootstrap", "scripts/fetch-model", "src/models/registry.def"})
      copy_into(tree_, f);
    put_program(tree_ / "binaries" / "whisper-server-x86_64-unknown-linux-gnu", "exit 0\n");
    put_program(tree_ / "build" / "src" / "app" / "tavlo-whisper", "echo \"program started $*\"\n");
    // The bootstrap's stamps of unpacked npm tarballs, from its own list.
    const std::regex entry("^  \"(\\S+)@\\S+ ([0-9a-f]{64})\"$");
    std::istringstream lines(read_text(tree_ / "scripts" / "bootstrap"));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, entry)) continue;
      std::string dir = m[1];
      std::replace(dir.begin(), dir.end(), '/', '_');
      std::replace(dir.begin(), dir.end(), '@', '_');
      fs::create_directories(tree_ / ".deps" / dir);
      std::ofstream(tree_ / ".deps" / dir / ".sha256") << m[2] << "\n";
    }
  }

  TempDir tmp_;
  fs::path tree_ = tmp_.path() / "tree";
  Stubs stubs_{tmp_.path() / "stubs", tmp_.path() / "lock"};
};

TEST_F(RunCommand, InstallsWhatBuildingAndRunningNeedAndNoTestPackage) {
  auto env = stubs_.env();
  env.emplace_back("DISPLAY", ":0");
  const proc::Output out = run_script(tree_ / "scripts" / "run", {"--flag"}, env);
  ASSERT_TRUE(out.status.success()) << out.out << out.err;
  EXPECT_NE(out.out.find("program started --flag"), std::string::npos) << out.out;
  const auto installed = stubs_.installed();
  for (const char* needed : {"libwebkit2gtk-4.1-dev", "cmake", "procps", "libasound2-plugins"})
    EXPECT_NE(std::find(installed.begin(), installed.end(), needed), installed.end()) << needed;
  for (const auto& p : installed) EXPECT_FALSE(kTestPackages.contains(p)) << p << " installed by the run command";
  // The model host cannot be reached (curl's stand-in): one line, and the run goes on.
  EXPECT_NE(out.err.find("fetch-model: cannot fetch ggml-base.en-q5_1.bin from huggingface.co"), std::string::npos)
      << out.err;
}

TEST_F(RunCommand, TheTestPackagesComeWithTheTestCommandsStep) {
  const proc::Output out = run_script(tree_ / "scripts" / "bootstrap", {"--only-test-packages"}, stubs_.env());
  ASSERT_TRUE(out.status.success()) << out.out << out.err;
  const auto installed = stubs_.installed();
  for (const char* needed : {"xvfb", "pulseaudio", "chromium", "procps", "libasound2-plugins"})
    EXPECT_NE(std::find(installed.begin(), installed.end(), needed), installed.end()) << needed;
}

// Another package manager holds the lock (as unattended upgrades do after a boot): the
// bootstrap says so once, waits, and calls apt only once the lock is free, with apt's own
// wait bounded by what is left of the time.
class LockWait : public ::testing::Test {
 protected:
  // Holds the lock for `seconds` (flock, while its command sleeps); returns once it does.
  // Ended by release() at the latest.
  void hold_lock(int seconds) {
    const fs::path ready = tmp_.path() / "held";
    auto child = proc::spawn({.program = "flock",
                              .args = {"-o", lock_.string(), "sh", "-c",
                                       "echo $$ >'" + ready.string() + "'; exec sleep " + std::to_string(seconds)},
                              .out = proc::Stdio::Null,
                              .err = proc::Stdio::Null});
    if (!child) throw std::runtime_error(child.error());
    holder_.emplace(std::move(*child));
    // The file holds the sleeper's process id (the shell's, which it becomes) once written.
    for (int i = 0; i < 500 && !read_text(ready).ends_with("\n"); ++i) std::this_thread::sleep_for(10ms);
    sleeper_ = std::stoi(read_text(ready));
  }
  void release() {
    if (sleeper_ > 0) ::kill(sleeper_, SIGKILL);
    sleeper_ = 0;
    if (holder_) holder_->kill_and_wait();
  }
  ~LockWait() override { release(); }
  proc::Output bootstrap(const std::string& wait_seconds) {
    auto env = stubs_.env();
    env.emplace_back("TW_APT_LOCK_WAIT", wait_seconds);
    return run_script(kSource / "scripts" / "bootstrap", {"--only-test-packages"}, env);
  }
  std::vector<std::string> apt_calls() const {
    std::vector<std::string> out;
    for (const auto& c : stubs_.calls())
      if (c.starts_with("apt-get ")) out.push_back(c);
    return out;
  }

  TempDir tmp_;
  fs::path lock_ = tmp_.path() / "lock";
  Stubs stubs_{tmp_.path() / "stubs", lock_};
  std::optional<proc::Child> holder_;
  pid_t sleeper_ = 0;
};

TEST_F(LockWait, AFreeLockIsNotWaitedFor) {
  std::ofstream(lock_).flush();
  const proc::Output out = bootstrap("600");
  ASSERT_TRUE(out.status.success()) << out.out << out.err;
  EXPECT_EQ(out.out.find("waiting"), std::string::npos) << out.out;
  const auto calls = apt_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(std::regex_search(calls[0], std::regex("^apt-get -o DPkg::Lock::Timeout=(600|599) update \\[lock free\\]$")))
      << calls[0];
}

TEST_F(LockWait, AHeldLockIsWaitedForUntilItIsReleased) {
  std::ofstream(lock_).flush();
  hold_lock(3);
  const proc::Output out = bootstrap("600");
  ASSERT_TRUE(out.status.success()) << out.out << out.err;
  const auto lines = lines_of(out.out);
  ASSERT_GE(lines.size(), 3u) << out.out;
  EXPECT_EQ(lines[1], "bootstrap: waiting for another package manager to release " + lock_.string() +
                          " (at most 600s in all)");
  EXPECT_EQ(lines[2], "bootstrap: the package lock is free");
  for (const auto& call : apt_calls()) EXPECT_TRUE(call.ends_with("[lock free]")) << call;
  EXPECT_EQ(apt_calls().size(), 2u);
}

TEST_F(LockWait, TheWaitIsBounded) {
  std::ofstream(lock_).flush();
  hold_lock(60);
  const proc::Output out = bootstrap("2");
  release();
  EXPECT_NE(out.out.find("bootstrap: " + lock_.string() + " is still held after 2s; trying anyway"), std::string::npos)
      << out.out;
  const auto calls = apt_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(calls[0].starts_with("apt-get -o DPkg::Lock::Timeout=0 update")) << calls[0];
}

}  // namespace
}  // namespace tw::testing
