#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "instance_support.h"

namespace tw::instance {
namespace {

namespace fs = std::filesystem;
using tw::testing::HelperProcess;
using tw::testing::TempDir;

constexpr const char* kApp = "tw-guard-test";

class Guard : public ::testing::Test {
 protected:
  HelperProcess start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"hold", kApp};
    args.insert(args.end(), extra.begin(), extra.end());
    return HelperProcess(std::move(args), {{"XDG_RUNTIME_DIR", runtime_dir_.string()}, {"TMPDIR", runtime_.path().string()}});
  }
  // The launch the first instance reported, parsed.
  static nlohmann::json received(HelperProcess& first) {
    auto l = first.line();
    if (!l || l->rfind("second ", 0) != 0) return {{"unexpected", l.value_or("<nothing>")}};
    return nlohmann::json::parse(l->substr(7));
  }
  fs::path dir() const { return runtime_dir_ / kApp; }

  TempDir runtime_{"tw-guard"};
  fs::path runtime_dir_ = runtime_.path();
};

TEST_F(Guard, SecondLaunchHandsItsArgumentsAndFolderToTheFirstAndExits) {
  auto first = start();
  ASSERT_EQ(first.line(), "first");
  EXPECT_EQ(fs::status(dir()).permissions() & fs::perms::all, fs::perms::owner_all);

  TempDir work("tw-guard-work");
  auto second = start({"--cwd", work.path().string(), "open", "a b", ""});
  EXPECT_EQ(second.line(), "handed over");
  EXPECT_TRUE(second.wait().success());

  auto got = received(first);
  ASSERT_TRUE(got.contains("args")) << got.dump();
  auto args = got["args"].get<std::vector<std::string>>();
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
            (std::vector<std::string>{"open", "a b", ""}));
  EXPECT_EQ(args[1], "hold");
  EXPECT_EQ(got["cwd"], work.path().string());

  // A clean exit removes the socket; the next launch is a first one again.
  first.close_stdin();
  EXPECT_EQ(first.line(), "released");
  EXPECT_TRUE(first.wait().success());
  EXPECT_FALSE(fs::exists(dir() / "socket"));
  auto next = start();
  EXPECT_EQ(next.line(), "first");
}

TEST_F(Guard, CrashedInstanceLeavesSocketAndLockButTheNextStartTakesOver) {
  {
    auto first = start();
    ASSERT_EQ(first.line(), "first");
    first.kill();
  }
  ASSERT_TRUE(fs::exists(dir() / "socket"));
  ASSERT_TRUE(fs::exists(dir() / "lock"));

  auto next = start();
  ASSERT_EQ(next.line(), "first");
  auto second = start({"again"});
  EXPECT_EQ(second.line(), "handed over");
  EXPECT_EQ(received(next)["args"].back(), "again");
}

TEST_F(Guard, OtherUsersAreNotListenedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as nobody";
  auto first = start();
  ASSERT_EQ(first.line(), "first");

  // Through the guard: the private folder keeps them out. (Their fallback folder is one
  // they cannot make either, so they do not start an instance of their own.)
  HelperProcess intruder({"hold", kApp, "--as-nobody"},
                         {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"TMPDIR", runtime_.path().string()}});
  EXPECT_EQ(intruder.line().value_or("").rfind("error: ", 0), 0u);
  EXPECT_FALSE(intruder.wait().success());

  // Straight at the socket, with the folders opened up: the peer's uid keeps them out.
  fs::permissions(runtime_.path(), fs::perms::all);
  fs::permissions(dir(), fs::perms::all);
  fs::permissions(dir() / "socket", fs::perms::all);
  HelperProcess raw({"raw-connect", (dir() / "socket").string()}, {});
  EXPECT_EQ(raw.line(), "refused");

  // The listener is still there for the owner, and nothing of the intruders arrived.
  fs::permissions(dir(), fs::perms::owner_all);
  auto second = start({"owner"});
  EXPECT_EQ(second.line(), "handed over");
  EXPECT_EQ(received(first)["args"].back(), "owner");
}

// What once let a second launch fall through to a second instance: the launch is always
// taken, and the first instance hears of it.
TEST_F(Guard, LaunchesThatOnceFellThroughAreHandedOver) {
  auto first = start();
  ASSERT_EQ(first.line(), "first");

  // A command line over the 1 MiB message cap: the launch goes without its arguments.
  std::vector<std::string> over_cap(10, std::string(120 * 1024, 'x'));
  auto long_one = start(over_cap);
  EXPECT_EQ(long_one.line(), "handed over");
  auto got = received(first);
  ASSERT_TRUE(got.contains("args")) << got.dump();
  EXPECT_LE(got["args"].size(), 1u);

  // A peer hanging mid-message holds only its own connection.
  HelperProcess slow({"slow-connect", (dir() / "socket").string()}, {});
  ASSERT_EQ(slow.line(), "connected");
  auto behind = start({"behind the slow one"});
  EXPECT_EQ(behind.line(), "handed over");
  EXPECT_EQ(received(first)["args"].back(), "behind the slow one");
}

// An instance that holds the lock but never answers (hung, or between its lock and its
// listener for good): the launch is not taken, and it does not become an instance.
TEST_F(Guard, AHeldLockThatNobodyAnswersForIsNotASecondInstance) {
  fs::create_directory(dir());
  fs::permissions(dir(), fs::perms::owner_all);
  int lock = ::open((dir() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  auto second = start();
  EXPECT_EQ(second.line().value_or("").rfind("not taken: another instance holds ", 0), 0u);
  EXPECT_EQ(second.wait().code, 1);
  ::close(lock);
}

// The runtime folder does not exist at the first launch; something (the sound server's
// client library, say) creates it before the second. The second still meets the first.
TEST_F(Guard, ARuntimeFolderThatAppearsBetweenTwoLaunchesStillGivesOneInstance) {
  runtime_dir_ = runtime_ / "late";
  auto first = start();
  ASSERT_EQ(first.line(), "first");
  ASSERT_FALSE(fs::exists(runtime_dir_));
  fs::create_directory(runtime_dir_);
  fs::permissions(runtime_dir_, fs::perms::owner_all);
  auto second = start({"late"});
  EXPECT_EQ(second.line(), "handed over");
  EXPECT_EQ(received(first)["args"].back(), "late");

  // And the other way round: started with the folder, which is gone at the next launch.
  first.close_stdin();
  ASSERT_EQ(first.line(), "released");
  auto with_folder = start();
  ASSERT_EQ(with_folder.line(), "first");
  fs::remove_all(runtime_dir_);
  auto without = start({"gone"});
  EXPECT_EQ(without.line(), "handed over");
  EXPECT_EQ(received(with_folder)["args"].back(), "gone");
}

TEST(GuardFolder, AMissingRuntimeFolderLeavesTheGuardInTheTemporaryFolder) {
  TempDir tmp("tw-guard-tmp");
  tw::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "missing").string());
  tw::testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  auto got = acquire(kApp, nullptr);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->first());
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  std::vector<std::string> sockets;
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    if (fs::exists(entry.path() / "socket")) sockets.push_back(entry.path().filename().string());
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_EQ(sockets[0].rfind(std::string(kApp) + "-" + std::to_string(::geteuid()) + "-", 0), 0u) << sockets[0];
}

TEST(GuardFolder, FallsBackToAPrivateTempFolderAndRefusesForeignOnes) {
  TempDir tmp("tw-guard-tmp");
  tw::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  tw::testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const fs::path fallback = tmp / (std::string(kApp) + "-" + std::to_string(::geteuid()));
  {
    auto got = acquire(kApp, nullptr);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->first());
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(fallback / "socket"));
  }
  EXPECT_FALSE(fs::exists(fallback / "socket"));

  // A folder someone else could have planted or can read is not used.
  fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto got = acquire(kApp, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), fallback.string() + " is not a private folder of this user");
}

}  // namespace
}  // namespace tw::instance
