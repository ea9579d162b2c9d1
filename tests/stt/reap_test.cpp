// The orphan sweep against real processes. Every server here is a private copy of the
// fake server in a folder of this test's own, so the system-wide pattern matches nothing
// that another test program runs at the same time.

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "stt/stt.h"
#include "stt/support.h"

namespace tw::stt {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

class ReapTest : public ::testing::Test {
 protected:
  ReapTest() {
    // Regular-expression characters in the folder name: unescaped, the pattern would not
    // match this path, and it would match the decoy's.
    fs::create_directory(dir);
    fs::create_directory(decoy_dir);
    testing::copy_executable(testing::fake_server(), server);
    testing::copy_executable(testing::fake_server(), decoy);
    testing::write_file(model, "");
  }
  ~ReapTest() override {
    for (pid_t pid : strays)
      if (!testing::process_gone(pid)) ::kill(pid, SIGKILL);
  }

  std::vector<std::string> args() {
    return {"-m", model.string(), "--host", "127.0.0.1", "--port", std::to_string(*free_port())};
  }

  // Starts `exe` through the helper; returns the server's pid.
  pid_t start_via_helper(const char* mode, const fs::path& exe, std::optional<proc::Child>* keep = nullptr) {
    fs::path pid_file = base / ("pid-" + std::to_string(++count_));
    proc::Command cmd{testing::reparent_helper().string(), {mode, pid_file.string(), exe.string()}};
    auto a = args();
    cmd.args.insert(cmd.args.end(), a.begin(), a.end());
    auto helper = proc::spawn(cmd);
    EXPECT_TRUE(helper.has_value());
    if (!helper) return -1;
    EXPECT_TRUE(testing::wait_for([&] { return fs::exists(pid_file); }));
    pid_t pid = std::stoi(testing::read_file(pid_file));
    strays.push_back(pid);
    if (keep) {
      keep->emplace(std::move(*helper));
    } else {
      EXPECT_TRUE(helper->wait().has_value());
    }
    return pid;
  }

  TempDir base{"tw-reap"};
  fs::path dir = base / "a.b+c(1)[x]";
  fs::path decoy_dir = base / "aXbc1x";
  fs::path server = dir / "whisper-server";
  fs::path decoy = decoy_dir / "whisper-server";
  fs::path model = base / "m.bin";
  ScopedEnv bin{"TW_WHISPER_BIN", server.string()};
  std::vector<pid_t> strays;
  int count_ = 0;
};

TEST_F(ReapTest, KillsServersWhoseStarterIsGoneAndSparesLiveOnes) {
  auto own = proc::spawn({server.string(), args()});
  ASSERT_TRUE(own.has_value());
  pid_t orphan = start_via_helper("orphan", server);
  std::optional<proc::Child> reaper;
  pid_t adopted = start_via_helper("subreaper", server, &reaper);
  ASSERT_TRUE(reaper.has_value());
  pid_t decoy_orphan = start_via_helper("orphan", decoy);
  // The subreaper's intermediate may still be exiting; the orphan helper waited for its own.
  ASSERT_TRUE(testing::wait_for([&] { return testing::parent_of(adopted) == reaper->pid(); }));

  ::testing::internal::CaptureStderr();
  reap_orphan_sidecars();
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(err, HasSubstr("tavlo-whisper: reaping orphaned sidecar pid " + std::to_string(orphan) + "\n"));
  EXPECT_THAT(err, HasSubstr("tavlo-whisper: reaping orphaned sidecar pid " + std::to_string(adopted) + "\n"));
  EXPECT_THAT(err, Not(HasSubstr("pid " + std::to_string(own->pid()) + "\n")));
  EXPECT_THAT(err, Not(HasSubstr("pid " + std::to_string(decoy_orphan) + "\n")));
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(orphan); }));
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(adopted); }));
  auto own_status = own->try_wait();
  ASSERT_TRUE(own_status.has_value());
  EXPECT_FALSE(own_status->has_value()) << "our own server must survive";
  EXPECT_FALSE(testing::process_gone(decoy_orphan)) << "a path that only an unescaped pattern matches";

  own->kill_and_wait();
  reaper->kill_and_wait();
}

TEST_F(ReapTest, ProcessOneAsParentCountsAsOrphaned) {
  // Here orphans go to process 1 unless an ancestor is a subreaper (a desktop session's
  // service manager); the message names the adopter.
  pid_t orphan = start_via_helper("orphan", server);
  auto parent = testing::parent_of(orphan);
  ::testing::internal::CaptureStderr();
  reap_orphan_sidecars();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tavlo-whisper: reaping orphaned sidecar pid " + std::to_string(orphan) + "\n")
      << "adopted by " << (parent ? *parent : -1);
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(orphan); }));
}

TEST_F(ReapTest, NothingHappensWithoutAServerPath) {
  pid_t orphan = start_via_helper("orphan", server);
  ScopedEnv missing("TW_WHISPER_BIN", (base / "nowhere").string());
  ::testing::internal::CaptureStderr();
  reap_orphan_sidecars();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(testing::process_gone(orphan));
}

}  // namespace
}  // namespace tw::stt
