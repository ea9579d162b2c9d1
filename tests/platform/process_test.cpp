#include "platform/process.h"

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tw::proc {
namespace {

namespace fs = std::filesystem;

Command sh(std::string script, std::vector<std::string> extra = {}) {
  Command c{.program = "/bin/sh", .args = {"-c", std::move(script), "sh"}};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  return c;
}

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Waits for the child with try_wait only, as a caller polling it would.
std::optional<ExitStatus> poll_until_exit(Child& c) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto st = c.try_wait();
    if (!st) return std::nullopt;
    if (*st) return **st;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// A scratch folder that can hold small scripts with chosen permissions.
class TempDir : public tw::testing::TempDir {
 public:
  TempDir() : tw::testing::TempDir("tw-proc") {}
  fs::path write(const std::string& name, const std::string& text, fs::perms perms) const {
    auto p = path() / name;
    std::ofstream(p) << text;
    fs::permissions(p, perms);
    return p;
  }
};

using tw::testing::ScopedEnv;

constexpr auto kExec = fs::perms::owner_all;
constexpr auto kNoExec = fs::perms::owner_read | fs::perms::owner_write;

TEST(Process, ArgumentsAndEnvironmentChanges) {
  ScopedEnv keep("TW_PROC_REMOVED", "present");
  ScopedEnv over("TW_PROC_OVERRIDDEN", "old");
  Command c = sh(R"(printf '%s|%s|%s|%s|%s' "$1" "$2" "${TW_PROC_SET-unset}" )"
                 R"("${TW_PROC_REMOVED-unset}" "${TW_PROC_OVERRIDDEN-unset}")",
                 {"first arg", "*"});
  c.env = {{"TW_PROC_SET", "a=b c"}, {"TW_PROC_REMOVED", std::nullopt},
           {"TW_PROC_OVERRIDDEN", "new"}, {"TW_PROC_OVERRIDDEN", "newer"}};
  auto out = run(c);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "first arg|*|a=b c|unset|newer");
  EXPECT_TRUE(out->status.success());
}

TEST(Process, LargeOutputOnBothStreamsIsCapturedWithoutDeadlock) {
  // Interleaved writes bigger than a pipe buffer on each stream.
  auto out = run(sh("i=0; while [ $i -lt 20 ]; do head -c 100000 /dev/zero | tr '\\0' o; "
                    "head -c 100000 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done"));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, std::string(2000000, 'o'));
  EXPECT_EQ(out->err, std::string(2000000, 'e'));
}

TEST(Process, ExitStatusText) {
  struct Case {
    std::string script;
    std::string text;
  };
  for (const auto& c : {Case{"exit 0", "exit status: 0"}, Case{"exit 3", "exit status: 3"},
                        Case{"kill -TERM $$", "signal: 15 (SIGTERM)"},
                        Case{"kill -HUP $$", "signal: 1 (SIGHUP)"}}) {
    auto out = run(sh(c.script));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status.to_string(), c.text) << c.script;
    EXPECT_EQ(out->status.success(), c.script == "exit 0");
  }
}

TEST(Process, RunGivesTheChildAnEmptyStdin) {
  auto out = run({.program = "cat"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "");
  EXPECT_TRUE(out->status.success());
}

TEST(Process, PipesToStdinAndFromStdout) {
  auto child = spawn({.program = "cat", .in = Stdio::Pipe, .out = Stdio::Pipe});
  ASSERT_TRUE(child) << child.error();
  int in = child->take_stdin();
  int out = child->take_stdout();
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  EXPECT_EQ(child->take_stdin(), -1);
  ASSERT_EQ(::write(in, "hello", 5), 5);
  ::close(in);
  EXPECT_EQ(read_all(out), "hello");
  ::close(out);
  auto st = child->wait();
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(st->success());
}

TEST(Process, TryWaitWhileRunningThenAfterExit) {
  auto child = spawn({.program = "/bin/sh", .args = {"-c", "read x; exit 4"}, .in = Stdio::Pipe});
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(running->has_value());
  ::close(child->take_stdin());
  auto st = poll_until_exit(*child);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->to_string(), "exit status: 4");
  // The status stays available once reaped.
  auto again = child->try_wait();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->code, 4);
  auto waited = child->wait();
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->code, 4);
}

TEST(Process, KillThenWaitReportsSigkill) {
  auto child = spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(child->kill());
  auto st = child->wait();
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(st->to_string(), "signal: 9 (SIGKILL)");
  EXPECT_FALSE(st->success());
  EXPECT_TRUE(child->kill()) << "kill after reaping is a no-op";
  child->kill_and_wait();
  child->kill_and_wait();
}

TEST(Process, KillAndWaitOnMovedChild) {
  auto child = spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child) << child.error();
  Child moved = std::move(*child);
  child->kill_and_wait();  // the moved-from handle owns nothing
  moved.kill_and_wait();
  auto st = moved.try_wait();
  ASSERT_TRUE(st && *st);
  EXPECT_EQ((*st)->signal, 9);
}

TEST(Process, SpawnFailuresAreReportedBySpawn) {
  TempDir dir;
  auto no_exec = dir.write("plain", "#!/bin/sh\nexit 0\n", kNoExec);
  // Executable bit but no interpreter line and not ELF: only execve itself can refuse it.
  auto garbage = dir.write("garbage", std::string("\x01\x02\x03\x04 not a program\n"), kExec);
  struct Case {
    std::string program;
    std::string error;
  };
  for (const auto& c :
       {Case{"tw-no-such-program-here", "tw-no-such-program-here: No such file or directory"},
        Case{"/nonexistent/tw-tool", "/nonexistent/tw-tool: No such file or directory"},
        Case{no_exec.string(), no_exec.string() + ": Permission denied"},
        Case{garbage.string(), garbage.string() + ": Exec format error"}}) {
    auto child = spawn({.program = c.program});
    ASSERT_FALSE(child) << c.program << " started as pid " << child->pid();
    EXPECT_EQ(child.error(), c.error);
    auto out = run({.program = c.program});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(Process, LooksProgramsUpOnTheCurrentPath) {
  TempDir first, second;
  first.write("tw-fake-tool", "not executable", kNoExec);
  second.write("tw-fake-tool", "#!/bin/sh\necho \"fake $*\"\n", kExec);
  ScopedEnv path("PATH", first.path().string() + ":" + second.path().string());
  auto out = run({.program = "tw-fake-tool", .args = {"x", "y"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "fake x y\n");

  ScopedEnv other("PATH", first.path().string());
  auto refused = run({.program = "tw-fake-tool"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "tw-fake-tool: Permission denied");
}

TEST(Process, ChildrenDoNotInheritOtherChildrensPipes) {
  auto holder = spawn({.program = "cat", .in = Stdio::Pipe, .out = Stdio::Pipe, .err = Stdio::Pipe});
  ASSERT_TRUE(holder) << holder.error();
  int fds[3] = {holder->take_stdin(), holder->take_stdout(), holder->take_stderr()};
  auto listing = run({.program = "ls", .args = {"/proc/self/fd"}});
  ASSERT_TRUE(listing) << listing.error();
  std::istringstream names(listing->out);
  for (std::string name; names >> name;) {
    for (int fd : fds) EXPECT_NE(name, std::to_string(fd)) << "pipe fd leaked into a child";
  }
  for (int fd : fds) ::close(fd);
  auto st = holder->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
}

TEST(Process, ChildrenInheritOnlyTheirStandardStreams) {
  // Descriptors opened without close-on-exec, as libraries such as libcurl leave sockets.
  TempDir dir;
  int file = ::open((dir.path() / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(sock, 0);
  auto ours = [](int fd) { return fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd)); };
  const fs::path held = ours(file), socket = ours(sock);
  auto child = spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child) << child.error();
  // What the child's own loader opens for a moment after exec may show up too, so look for
  // our two descriptors rather than count.
  for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(child->pid()) / "fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(e.path(), ec);
    if (ec) continue;  // closed while we looked
    EXPECT_NE(target, held) << "fd " << e.path().filename();
    EXPECT_NE(target, socket) << "fd " << e.path().filename();
  }
  child->kill_and_wait();
  ::close(file);
  ::close(sock);
}

TEST(Process, RunWithATimeLimit) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::string script;
    bool times_out;
  };
  const Case cases[] = {
      {"finishes in time", "echo done", false},
      {"hangs after printing", "echo partial; exec sleep 30", true},
      {"closes its output and hangs", "exec sleep 30 >/dev/null 2>&1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run(sh(c.script), 300ms);
    if (c.times_out) {
      ASSERT_FALSE(out) << out->out;
      EXPECT_EQ(out.error(), "/bin/sh: timed out after 300 ms");
    } else {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(out->out, "done\n");
      EXPECT_TRUE(out->status.success());
    }
  }
}

TEST(Process, NullStreamsAndInheritedOnes) {
  auto child = spawn({.program = "/bin/sh", .args = {"-c", "echo to-null; echo err-null >&2"},
                      .out = Stdio::Null, .err = Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->take_stdout(), -1);
  auto st = child->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
}

}  // namespace
}  // namespace tw::proc
