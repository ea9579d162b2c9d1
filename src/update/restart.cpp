#include "update/restart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/diag.h"
#include "common/env.h"
#include "common/format.h"
#include "common/text.h"
#include "update/install.h"

extern char** environ;

namespace tw::update {

namespace fs = std::filesystem;

namespace {

// What the restart leaves in the new program's environment, and the watcher in the old
// program's when it puts that one back.
constexpr const char* kReadyFdVariable = "TW_UPDATE_READY_FD";
constexpr const char* kUndoneVersionVariable = "TW_UPDATE_UNDONE_VERSION";
constexpr const char* kUndoneVariable = "TW_UPDATE_UNDONE";
constexpr char kReadyWord = 'R';

std::mutex g_mu;
std::optional<Installed> g_pending;
int g_ready_fd = -1;

// Strings with the null-ended pointer array execve takes, made before a fork.
struct Strings {
  std::vector<std::string> items;
  std::vector<char*> pointers;
  char** seal() {
    pointers.clear();
    for (std::string& s : items) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

// The running process's own arguments, as the kernel keeps them.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

bool ours(std::string_view entry) {
  for (const char* name : {kReadyFdVariable, kUndoneVersionVariable, kUndoneVariable})
    if (entry.starts_with(std::string(name) + "=")) return true;
  return false;
}

// This process's environment without the variables above, and with `extra`.
Strings environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  Strings env;
  for (char** e = environ; e && *e; ++e)
    if (!ours(*e)) env.items.emplace_back(*e);
  for (const auto& [name, value] : extra) env.items.push_back(name + "=" + value);
  return env;
}

// The watcher's whole state, made before the fork: the child only makes system calls.
struct Watch {
  int ready_fd = -1;
  int lock_fd = -1;
  pid_t image = 0;  // the process that becomes the new program
  timespec deadline{};
  std::string folder, previous, program;
  std::string ended_line, late_line, stuck_line, not_back_line, not_started_line;
  Strings argv, ended_env, late_env;
};

enum class Verdict { Ready, Ended, Late };

long ms_until(const timespec& t) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (t.tv_sec - now.tv_sec) * 1000 + (t.tv_nsec - now.tv_nsec) / 1000000;
}

void pause_ms(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void say(const std::string& line) {
  const char* p = line.data();
  std::size_t n = line.size();
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The word arrives, the new program's end of the pipe closes without it (it ended), or
// the deadline passes.
Verdict wait_for_word(const Watch& w) {
  for (;;) {
    const long left = ms_until(w.deadline);
    if (left <= 0) return Verdict::Late;
    pollfd p{w.ready_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min(left, 60000L)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    char word = 0;
    const ssize_t n = r < 0 ? 0 : ::read(w.ready_fd, &word, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == 1 && word == kReadyWord ? Verdict::Ready : Verdict::Ended;
  }
}

// The watcher was forked by the image, so the image has ended once it has another parent.
bool image_gone(const Watch& w) { return ::getppid() != w.image; }

bool wait_image_gone(const Watch& w, long ms) {
  for (long waited = 0; !image_gone(w) && waited < ms; waited += 10) pause_ms(10);
  return image_gone(w);
}

void keep_only(int a, int b) {
  const unsigned lo = static_cast<unsigned>(std::min(a, b)), hi = static_cast<unsigned>(std::max(a, b));
  if (lo > 3) ::syscall(SYS_close_range, 3u, lo - 1, 0u);
  if (hi > lo + 1) ::syscall(SYS_close_range, lo + 1, hi - 1, 0u);
  ::syscall(SYS_close_range, hi + 1, ~0u, 0u);
}

[[noreturn]] void watch(Watch& w) {
  // Nothing of the image (display, bus, sockets) stays open here: the tray and the
  // connections go when the image goes.
  keep_only(w.ready_fd, w.lock_fd >= 0 ? w.lock_fd : w.ready_fd);
  // The old version starts from here with nothing of the image's signal mask.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const Verdict verdict = wait_for_word(w);
  if (verdict == Verdict::Ready) ::_exit(0);
  // One that closed its end without the word and still runs, or is late, is ended here.
  if (verdict == Verdict::Late || !wait_image_gone(w, 2000)) ::kill(w.image, SIGKILL);
  if (!wait_image_gone(w, 10000)) {
    say(w.stuck_line);
    ::_exit(1);
  }
  if (::syscall(SYS_renameat2, AT_FDCWD, w.previous.c_str(), AT_FDCWD, w.folder.c_str(), RENAME_EXCHANGE) != 0) {
    say(w.not_back_line);
    ::_exit(1);
  }
  say(verdict == Verdict::Late ? w.late_line : w.ended_line);
  ::execve(w.program.c_str(), w.argv.pointers.data(),
           (verdict == Verdict::Late ? w.late_env : w.ended_env).pointers.data());
  say(w.not_started_line);
  ::_exit(1);
}

std::string line(std::string_view text) { return format("tavlo-whisper: {}\n", text); }

void make_watch(Watch& w, const Installed& done, int ready_fd, const Strings& argv) {
  w.ready_fd = ready_fd;
  w.lock_fd = done.lock.fd();
  w.image = ::getpid();
  ::clock_gettime(CLOCK_MONOTONIC, &w.deadline);
  const auto limit_ms = done.start_limit.count();
  w.deadline.tv_sec += limit_ms / 1000;
  w.deadline.tv_nsec += (limit_ms % 1000) * 1000000;
  if (w.deadline.tv_nsec >= 1000000000) {
    w.deadline.tv_sec += 1;
    w.deadline.tv_nsec -= 1000000000;
  }
  w.folder = done.program.parent_path().string();
  w.previous = done.previous.string();
  w.program = done.program.string();
  const std::string ended = format("the update to {} was undone: the new version ended before it was ready, so "
                                   "version {} runs again",
                                   done.version, done.previous_version);
  const std::string late = format("the update to {} was undone: the new version was not ready within {}, so "
                                  "version {} runs again",
                                  done.version, duration_text(done.start_limit), done.previous_version);
  w.ended_line = line(ended);
  w.late_line = line(late);
  w.stuck_line = line(format("the new version {} did not start and could not be ended; the old version is in {}",
                             done.version, w.previous));
  w.not_back_line = line(format("the new version {} did not start and the old version could not be put back "
                                "from {}",
                                done.version, w.previous));
  w.not_started_line = line(format("the old version was put back but could not be started: {}", w.program));
  w.argv = argv;
  w.argv.seal();
  w.ended_env = environment_with({{kUndoneVersionVariable, done.version}, {kUndoneVariable, ended}});
  w.ended_env.seal();
  w.late_env = environment_with({{kUndoneVersionVariable, done.version}, {kUndoneVariable, late}});
  w.late_env.seal();
}

// A new version that is not started under a watcher goes: the old one is put back.
void keep_old(const Installed& done, const std::string& why) {
  if (auto back = exchange(done.previous, done.program.parent_path()); !back) {
    diag(format("the update to {} cannot be started safely ({}) and the old version could not be put back: {}",
                done.version, why, back.error()));
    return;
  }
  diag(format("the update to {} was undone: {}", done.version, why));
}

std::optional<Installed> take_pending() {
  std::lock_guard lock(g_mu);
  return std::exchange(g_pending, std::nullopt);
}

}  // namespace

void request_restart(Installed installed) {
  std::lock_guard lock(g_mu);
  g_pending = std::move(installed);
}

void restart_if_requested() {
  std::optional<Installed> done = take_pending();
  if (!done) return;
  Strings argv{own_arguments(), {}};
  if (argv.items.empty()) argv.items.push_back(done->program.string());
  auto unwatched = [](int err) { return format("it cannot be watched while it starts ({})", std::strerror(err)); };
  int pipe_fds[2] = {-1, -1};
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return keep_old(*done, unwatched(errno));
  Watch w;
  make_watch(w, *done, pipe_fds[0], argv);
  Strings env = environment_with({{kReadyFdVariable, std::to_string(pipe_fds[1])}});
  char** envp = env.seal();
  char** args = argv.seal();
  std::fflush(nullptr);
  const pid_t watcher = ::fork();
  if (watcher == 0) watch(w);
  if (watcher < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return keep_old(*done, unwatched(err));
  }
  ::close(pipe_fds[0]);
  // Descriptors of this run (display, bus, sockets, pipes, the lock) must not reach the
  // new one; only its end of the pipe does.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::fcntl(pipe_fds[1], F_SETFD, 0);
  ::execve(done->program.c_str(), args, envp);
  diag(format("restarting as {} failed: {}", done->program, std::strerror(errno)));
}

void abandon_restart() {
  if (std::optional<Installed> done = take_pending())
    keep_old(*done, "the program ended with an error before it could restart");
}

void wait_for_restart() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void take_restart_state() {
  if (auto value = env_var(kReadyFdVariable)) {
    auto fd = text::parse_decimal<std::int32_t>(*value);
    struct stat st{};
    // Only a pipe is written to: anything else there is not from a restart of ours.
    if (fd && *fd > 2 && ::fstat(*fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
      ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
      g_ready_fd = *fd;
    }
  }
  auto version = env_var(kUndoneVersionVariable);
  auto why = env_var(kUndoneVariable);
  if (version && why) remember_undone(*version, *why);
  for (const char* name : {kReadyFdVariable, kUndoneVersionVariable, kUndoneVariable}) ::unsetenv(name);
}

void report_ready() {
  if (const int fd = std::exchange(g_ready_fd, -1); fd >= 0) {
    while (::write(fd, &kReadyWord, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
  }
  auto folder = installed_folder();
  if (!folder || !check_writable(*folder)) return;
  try {
    std::thread([folder = *folder] {
      if (auto lock = lock_beside(folder, true)) sweep_leftovers(folder);
    }).detach();
  } catch (const std::system_error&) {
    // The leftovers wait for the next start or install.
  }
}

}  // namespace tw::update
