// The orphan sweep against real processes. Every server here is a private copy of the
// fake server in a folder of this test's own, so the system-wide pattern matches nothing
// that another test program runs at the same time.

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "stt/owner.h"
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
    fs::create_directory(pid_dir);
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

  // Starts `exe` through the helper (run by `as`, a command prefix, when given); returns
  // the server's pid, and in `owner` the owner's for the "owned" mode.
  pid_t start_via_helper(const char* mode, const fs::path& exe, std::optional<proc::Child>* keep = nullptr,
                         pid_t* owner = nullptr, std::vector<std::string> as = {}) {
    fs::path pid_file = pid_dir / ("pid-" + std::to_string(++count_));
    as.insert(as.end(), {helper.string(), mode, pid_file.string(), exe.string()});
    proc::Command cmd{as.front(), {as.begin() + 1, as.end()}};
    auto a = args();
    cmd.args.insert(cmd.args.end(), a.begin(), a.end());
    auto helper = proc::spawn(cmd);
    EXPECT_TRUE(helper.has_value());
    if (!helper) return -1;
    EXPECT_TRUE(testing::wait_for([&] { return fs::exists(pid_file); }));
    std::istringstream pids(testing::read_file(pid_file));
    pid_t pid = -1, owner_pid = -1;
    pids >> pid >> owner_pid;
    if (owner) *owner = owner_pid;
    strays.push_back(pid);
    if (owner_pid > 0) strays.push_back(owner_pid);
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
  fs::path pid_dir = base / "pids";
  fs::path helper = testing::reparent_helper();
  ScopedEnv bin{"TW_WHISPER_BIN", server.string()};
  std::vector<pid_t> strays;
  int count_ = 0;
};

std::string reaped(pid_t pid) { return "tavlo-whisper: reaping orphaned sidecar pid " + std::to_string(pid) + "\n"; }

// What the sweep printed. The capture ends also when the sweep throws: left open, it would
// abort the next test's sweep, and that test's orphan would outlive the program.
std::string sweep() {
  ::testing::internal::CaptureStderr();
  try {
    reap_orphan_sidecars();
  } catch (...) {
    ::testing::internal::GetCapturedStderr();
    throw;
  }
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(ReapTest, KillsServersWhoseStarterIsGoneAndSparesLiveOnes) {
  proc::Command marked{server.string(), args()};
  mark_owner(marked);
  auto own = proc::spawn(marked);
  ASSERT_TRUE(own.has_value());
  pid_t orphan = start_via_helper("orphan", server);
  pid_t decoy_orphan = start_via_helper("orphan", decoy);

  std::string err = sweep();

  EXPECT_EQ(err, reaped(orphan));
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(orphan); }));
  auto own_status = own->try_wait();
  ASSERT_TRUE(own_status.has_value());
  EXPECT_FALSE(own_status->has_value()) << "our own server must survive";
  EXPECT_FALSE(testing::process_gone(decoy_orphan)) << "a path that only an unescaped pattern matches";
  own->kill_and_wait();
}

TEST_F(ReapTest, MarkedServerIsReapedOnceItsOwnerIsGone) {
  // The owner dies; its server is adopted by a subreaper (a desktop session's service
  // manager), not by process 1.
  std::optional<proc::Child> reaper;
  pid_t owner = -1;
  pid_t served = start_via_helper("owned", server, &reaper, &owner);
  ASSERT_TRUE(reaper.has_value());
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(testing::wait_for([&] { return environment_value(served, kOwnerVariable).has_value(); }));

  EXPECT_EQ(sweep(), "") << "the owner still runs";
  EXPECT_FALSE(testing::process_gone(served));

  ASSERT_EQ(::kill(owner, SIGKILL), 0);
  ASSERT_TRUE(testing::wait_for([&] { return testing::parent_of(served) == reaper->pid(); }));
  EXPECT_EQ(sweep(), reaped(served));
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(served); }));
  reaper->kill_and_wait();
}

// An update restart keeps the pid: a server the replaced image started has the new image
// as its parent and carries its very mark, so the orphan sweep takes it for one in use.
// The start's sweep of inherited children ends it.
TEST_F(ReapTest, ServersOfTheReplacedImageEndWhenTheNewOneStarts) {
  std::optional<proc::Child> restarted;
  pid_t image = -1;
  pid_t inherited = start_via_helper("restart", server, &restarted, &image);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(image, restarted->pid());
  const fs::path swept = pid_dir / ("pid-" + std::to_string(count_) + ".swept");
  ASSERT_TRUE(testing::wait_for([&] { return fs::exists(swept); })) << "the restarted helper never swept";
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(inherited); }))
      << "the replaced image's server outlived the restart";
  restarted->kill_and_wait();
}

TEST_F(ReapTest, UnmarkedProcessesWithALiveParentAreSpared) {
  // A server somebody started by hand, adopted by a subreaper; and a program that only
  // borrows the server's path as its name.
  std::optional<proc::Child> reaper;
  pid_t adopted = start_via_helper("subreaper", server, &reaper);
  ASSERT_TRUE(reaper.has_value());
  ASSERT_TRUE(testing::wait_for([&] { return testing::parent_of(adopted) == reaper->pid(); }));
  auto lookalike = proc::spawn({"/bin/bash", {"-c", "exec -a \"$0\" sleep 30", server.string()}});
  ASSERT_TRUE(lookalike.has_value());
  ASSERT_TRUE(testing::wait_for([&] {
    return testing::read_file(fs::path("/proc") / std::to_string(lookalike->pid()) / "cmdline")
        .starts_with(server.string() + '\0');
  }));

  EXPECT_EQ(sweep(), "");
  EXPECT_FALSE(testing::process_gone(adopted));
  auto status = lookalike->try_wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->has_value());
  lookalike->kill_and_wait();
  reaper->kill_and_wait();
}

TEST_F(ReapTest, AnotherUsersServerIsNeverTouched) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  // An orphan of another user, which the parent rule alone would kill. That user may not
  // enter the build tree (a checkout in a folder only its owner may enter): the helper
  // runs from this test's folder too.
  helper = base / "reparent_helper";
  testing::copy_executable(testing::reparent_helper(), helper);
  for (const auto& p : {base.path(), dir, model, server, helper})
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(pid_dir, fs::perms::all, fs::perm_options::add);
  pid_t foreign = start_via_helper("orphan", server, nullptr, nullptr,
                                   {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  ASSERT_GT(foreign, 0);
  if (testing::parent_of(foreign) != 1) GTEST_SKIP() << "orphans are adopted by a subreaper here";

  EXPECT_EQ(sweep(), "");
  EXPECT_FALSE(testing::process_gone(foreign));
}

TEST_F(ReapTest, ProcessOneAsParentCountsAsOrphaned) {
  // Here orphans go to process 1 unless an ancestor is a subreaper (a desktop session's
  // service manager); the message names the adopter.
  pid_t orphan = start_via_helper("orphan", server);
  auto parent = testing::parent_of(orphan);
  EXPECT_EQ(sweep(), reaped(orphan)) << "adopted by " << (parent ? *parent : -1);
  EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(orphan); }));
}

// An orphan that a plain SIGTERM does not end: stopped (the signal waits for a SIGCONT),
// or ignoring it. Each must go, and be reported only once it has.
TEST_F(ReapTest, OrphansThatHoldOutAgainstSigtermAreEndedAndThenReported) {
  struct Case {
    const char* name;
    std::vector<std::string> program;  // run through the helper's "orphan" mode
    int signal;                        // sent to the orphan before the sweep, 0 for none
  } cases[] = {
      {"stopped", {server.string()}, SIGSTOP},
      {"ignores SIGTERM", {"/bin/bash", "-c", "trap '' TERM; exec -a \"$0\" sleep 60", server.string()}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path pid_file = pid_dir / (std::string("hold-") + std::to_string(++count_));
    std::vector<std::string> args{"orphan", pid_file.string()};
    args.insert(args.end(), c.program.begin(), c.program.end());
    if (c.program.size() == 1) {
      auto a = this->args();
      args.insert(args.end(), a.begin(), a.end());
    }
    auto helper = proc::spawn({testing::reparent_helper().string(), args});
    ASSERT_TRUE(helper.has_value());
    ASSERT_TRUE(helper->wait().has_value());
    ASSERT_TRUE(testing::wait_for([&] { return fs::exists(pid_file); }));
    pid_t orphan = std::stoi(testing::read_file(pid_file));
    strays.push_back(orphan);
    ASSERT_TRUE(testing::wait_for([&] {
      return testing::read_file(fs::path("/proc") / std::to_string(orphan) / "cmdline").starts_with(server.string());
    }));
    if (c.signal != 0) {
      ASSERT_EQ(::kill(orphan, c.signal), 0);
      ASSERT_TRUE(testing::wait_for([&] {
        return testing::read_file(fs::path("/proc") / std::to_string(orphan) / "stat").find(") T ") != std::string::npos;
      }));
    }

    std::string err = sweep();

    EXPECT_TRUE(testing::process_gone(orphan)) << "still there after the sweep returned";
    EXPECT_EQ(err, reaped(orphan));
  }
}

TEST_F(ReapTest, NothingHappensWithoutAServerPath) {
  pid_t orphan = start_via_helper("orphan", server);
  ScopedEnv missing("TW_WHISPER_BIN", (base / "nowhere").string());
  EXPECT_EQ(sweep(), "");
  EXPECT_FALSE(testing::process_gone(orphan));
}

// The sweep reads /proc files of processes that may end at any moment; a read that fails
// then (ESRCH) is no text, like the other read errors here, never an exception.
TEST(ProcFiles, AReadThatFailsIsNoText) {
  const struct {
    const char* leaf;
    const char* why;
  } cases[] = {
      {"mem", "the read at offset 0 fails (EIO)"},
      {"task", "a folder: the read fails (EISDIR)"},
      {"no-such-file", "the open fails"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<std::string> text = "unset";
    EXPECT_NO_THROW(text = read_proc(::getpid(), c.leaf));
    EXPECT_EQ(text, std::nullopt);
  }
  auto cmdline = read_proc(::getpid(), "cmdline");
  ASSERT_TRUE(cmdline.has_value());
  EXPECT_THAT(*cmdline, HasSubstr("stt_reap_test"));
}

}  // namespace
}  // namespace tw::stt
