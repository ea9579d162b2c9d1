// A save never loses the settings file: each system call of a save is made to fail, the
// saving process is stopped after each of them, and it is killed at random moments.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/file_ops.h"
#include "support.h"

namespace tw::config {
namespace {

namespace fs = std::filesystem;
using detail::FileOps;
using detail::save_with;
using detail::system_file_ops;
using testing::read_file;
using testing::ScratchDir;

enum class Step { Open, Write, Fsync, Close, Rename };

// The real calls, except that `step` fails with EIO (a failing close still closes).
FileOps failing_at(Step step) {
  FileOps ops = system_file_ops();
  const FileOps real = ops;
  switch (step) {
    case Step::Open: ops.open = [](const char*, int, mode_t) { return errno = EIO, -1; }; break;
    case Step::Write:
      ops.write = [](int, const void*, std::size_t) -> ssize_t { return errno = EIO, -1; };
      break;
    case Step::Fsync: ops.fsync = [](int) { return errno = EIO, -1; }; break;
    case Step::Close: ops.close = [real](int fd) { return real.close(fd), errno = EIO, -1; }; break;
    case Step::Rename: ops.rename = [](const char*, const char*) { return errno = EIO, -1; }; break;
  }
  return ops;
}

class Save : public ::testing::Test {
 protected:
  Save() {
    old_.version = 1;
    fresh_.version = 2;
    for (int i = 0; i < 300; ++i) fresh_.stt.vocab_hints.push_back("hint " + std::to_string(i));
    EXPECT_TRUE(old_.save_to(path_));
  }

  std::string old_text() const { return to_json_pretty(old_); }
  std::string new_text() const { return to_json_pretty(fresh_); }
  fs::path tmp() const { return dir_.path() / "config.json.tmp"; }

  ScratchDir dir_;
  fs::path path_ = dir_.path() / "config.json";
  Config old_;
  Config fresh_;
};

TEST_F(Save, FailingStepKeepsTheOldFile) {
  struct Case {
    Step step;
    bool saved;
    const char* tmp;  // "absent", "empty" or "new"
    bool names_file;  // writing and flushing failures name the file written
  };
  const Case cases[] = {
      {Step::Open, false, "absent", false},
      {Step::Write, false, "empty", true},
      {Step::Fsync, false, "new", true},
      // The text is on the device before the close, so its failure does not matter.
      {Step::Close, true, "absent", false},
      {Step::Rename, false, "new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    fs::remove(tmp());
    ASSERT_TRUE(old_.save_to(path_));
    auto saved = save_with(fresh_, path_, failing_at(c.step));
    ASSERT_EQ(saved.has_value(), c.saved);
    if (!c.saved) {
      std::string where = c.names_file ? "writing " + tmp().string() + ": " : "";
      EXPECT_EQ(saved.error().text(), "config io error: " + where + "Input/output error");
    }
    EXPECT_EQ(read_file(path_), c.saved ? new_text() : old_text());
    const std::string tmp_state = !fs::exists(tmp())         ? "absent"
                                  : fs::file_size(tmp()) == 0 ? "empty"
                                  : read_file(tmp()) == new_text() ? "new"
                                                                   : "other";
    EXPECT_EQ(tmp_state, c.tmp);
  }
}

TEST_F(Save, ShortAndInterruptedWritesAreCompleted) {
  FileOps ops = system_file_ops();
  int calls = 0;
  ops.write = [&calls](int fd, const void* data, std::size_t) -> ssize_t {
    if (calls++ == 0) return errno = EINTR, -1;
    return ::write(fd, data, 1);
  };
  ASSERT_TRUE(save_with(fresh_, path_, ops));
  EXPECT_EQ(read_file(path_), new_text());
  EXPECT_EQ(calls, static_cast<int>(new_text().size()) + 1);
}

TEST_F(Save, WriteThatMakesNoProgressFails) {
  FileOps ops = system_file_ops();
  ops.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
  auto saved = save_with(fresh_, path_, ops);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "config io error: writing " + tmp().string() + ": failed to write whole buffer");
  EXPECT_EQ(read_file(path_), old_text());
}

TEST_F(Save, FullDiskNamesTheFileAndKeepsTheOldOne) {
  // /dev/full refuses every write with ENOSPC, as a full file system does.
  FileOps ops = system_file_ops();
  ops.open = [](const char*, int flags, mode_t) { return ::open("/dev/full", flags & ~(O_CREAT | O_TRUNC)); };
  auto saved = save_with(fresh_, path_, ops);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "config io error: writing " + tmp().string() + ": No space left on device");
  EXPECT_EQ(saved.error().os_error, std::errc::no_space_on_device);
  EXPECT_EQ(read_file(path_), old_text());
}

// The calls of a save with writes of at most 512 bytes, the process ending (exit status
// 0) before call number `stop_at`; status 3 when the save went through.
[[noreturn]] void save_and_stop(const Config& c, const fs::path& path, int stop_at) {
  FileOps real = system_file_ops();
  int calls = 0;
  auto gate = [&] {
    if (calls++ == stop_at) ::_exit(0);
  };
  FileOps ops{
      [&](const char* p, int f, mode_t m) { return gate(), real.open(p, f, m); },
      [&](int fd, const void* d, std::size_t n) { return gate(), real.write(fd, d, std::min<std::size_t>(n, 512)); },
      [&](int fd) { return gate(), real.fsync(fd); },
      [&](int fd) { return gate(), real.close(fd); },
      [&](const char* a, const char* b) { return gate(), real.rename(a, b); },
  };
  ::_exit(save_with(c, path, ops) ? 3 : 4);
}

int run_child(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(Save, ProcessStoppedAfterAnyCallLeavesTheOldFile) {
  const int writes = static_cast<int>((new_text().size() + 511) / 512);
  ASSERT_GT(writes, 2);
  const int calls = 1 + writes + 3;  // open, writes, fsync, close, rename
  for (int stop_at = 0; stop_at <= calls; ++stop_at) {
    SCOPED_TRACE(stop_at);
    ASSERT_TRUE(old_.save_to(path_));
    const int status = run_child([&] { save_and_stop(fresh_, path_, stop_at); });
    ASSERT_TRUE(WIFEXITED(status));
    const bool completed = WEXITSTATUS(status) == 3;
    EXPECT_EQ(completed, stop_at == calls);
    EXPECT_EQ(read_file(path_), completed ? new_text() : old_text());
  }
}

TEST_F(Save, ProcessKilledAtRandomMomentsLeavesAWholeFile) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int saw_new = 0;
  for (int i = 0; i < 40; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) {
        (void)fresh_.save_to(path_);
        (void)old_.save_to(path_);
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string now = read_file(path_);
    ASSERT_TRUE(now == old_text() || now == new_text()) << "after " << i << " kills:\n" << now;
    saw_new += now == new_text();
  }
  RecordProperty("new_file_seen", saw_new);
}

}  // namespace
}  // namespace tw::config
