#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/format.h"

extern char** environ;

namespace tw::proc {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// PATH is read at spawn time so that changes made with setenv apply. An empty entry
// means the current folder, as for a shell.
Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return fail(errno_text(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  int err = ENOENT;
  for (;;) {
    std::size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) err = EACCES;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return fail(errno_text(err));
}

std::vector<std::string> child_environment(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : cmd.env) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Our ends of the child's standard streams, plus the child ends to close after spawning.
struct Pipes {
  int parent[3] = {-1, -1, -1};
  int child[3] = {-1, -1, -1};
  ~Pipes() {
    for (int i = 0; i < 3; ++i) {
      close_fd(parent[i]);
      close_fd(child[i]);
    }
  }
};

// Keeps a pipe end away from 0..2, where dup2 onto itself would leave close-on-exec set.
Result<int> above_stdio(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (moved < 0) return fail(errno_text(err));
  return moved;
}

Result<void> make_pipe(Pipes& p, int target) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  auto r = above_stdio(fds[0]);
  auto w = above_stdio(fds[1]);
  if (!r || !w) {
    if (r) ::close(*r);
    if (w) ::close(*w);
    return fail(r ? w.error() : r.error());
  }
  bool child_reads = target == STDIN_FILENO;
  p.child[target] = child_reads ? *r : *w;
  p.parent[target] = child_reads ? *w : *r;
  return {};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() {
    posix_spawnattr_init(&attr_);
    // Children start with no blocked signals and default dispositions (an ignored SIGPIPE
    // would otherwise be inherited across exec).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

Result<void> plan_stream(FileActions& fa, Pipes& pipes, int target, Stdio how) {
  int rc = 0;
  if (how == Stdio::Null) {
    int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    rc = posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null", flags, 0);
  } else if (how == Stdio::Pipe) {
    if (auto r = make_pipe(pipes, target); !r) return r;
    rc = posix_spawn_file_actions_adddup2(fa.get(), pipes.child[target], target);
  }
  if (rc != 0) return fail(errno_text(rc));
  return {};
}

ExitStatus decode(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  return s;
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (code) return format("exit status: {}", *code);
  if (signal) {
    const char* abbrev = sigabbrev_np(*signal);
    if (abbrev) return format("signal: {} (SIG{})", *signal, abbrev);
    return format("signal: {}", *signal);
  }
  return "exit status: unknown";
}

Child::Child(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      status_(std::move(o.status_)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    pid_ = std::exchange(o.pid_, -1);
    status_ = std::move(o.status_);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
  }
  return *this;
}

Child::~Child() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return fail("no child process");
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r < 0) return fail(errno_text(errno));
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = decode(st);
  return status_;
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return fail("no child process");
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return fail(errno_text(errno));
  status_ = decode(st);
  return *status_;
}

Result<void> Child::kill() {
  if (status_) return {};
  if (pid_ <= 0) return fail("no child process");
  // An unreaped child still exists as a zombie, so ESRCH means it is already gone.
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(errno_text(errno));
  return {};
}

void Child::kill_and_wait() {
  if (pid_ <= 0) return;
  (void)kill();
  (void)wait();
}

int Child::take_stdin() { return std::exchange(in_, -1); }
int Child::take_stdout() { return std::exchange(out_, -1); }
int Child::take_stderr() { return std::exchange(err_, -1); }

Result<Child> spawn(const Command& cmd) {
  auto with_name = [&](const std::string& e) { return fail(cmd.program + ": " + e); };
  auto path = resolve_program(cmd.program);
  if (!path) return with_name(path.error());

  FileActions fa;
  Pipes pipes;
  const Stdio how[3] = {cmd.in, cmd.out, cmd.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (auto r = plan_stream(fa, pipes, fd, how[fd]); !r) return with_name(r.error());
  }
  // Descriptors that libraries leave inheritable (sockets, files) would otherwise live as
  // long as the child does, keeping connections open after their owners closed them.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(fa.get(), 3); rc != 0) return with_name(errno_text(rc));

  std::vector<std::string> argv_s;
  argv_s.reserve(cmd.args.size() + 1);
  argv_s.push_back(cmd.program);
  argv_s.insert(argv_s.end(), cmd.args.begin(), cmd.args.end());
  auto argv = c_strings(argv_s);
  auto env_s = child_environment(cmd);
  auto envp = c_strings(env_s);

  SpawnAttr attr;
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), fa.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return with_name(errno_text(rc));

  Child child(pid, std::exchange(pipes.parent[0], -1), std::exchange(pipes.parent[1], -1),
              std::exchange(pipes.parent[2], -1));
  return child;
}

namespace {

using Clock = std::chrono::steady_clock;

// Reads both pipes as data comes, so a child filling one of them never blocks. Gives
// false when the deadline passes first.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, std::optional<Clock::time_point> deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buf[65536];
  int open = 2;
  while (open > 0) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    int n = ::poll(fds, 2, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

Result<Output> run_until(const Command& cmd, std::optional<std::chrono::milliseconds> limit) {
  Command c = cmd;
  c.in = Stdio::Null;
  c.out = Stdio::Pipe;
  c.err = Stdio::Pipe;
  auto child = spawn(c);
  if (!child) return fail(child.error());
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  int out_fd = child->take_stdout();
  int err_fd = child->take_stderr();
  Output o;
  bool finished = drain(out_fd, err_fd, o.out, o.err, deadline);
  ::close(out_fd);
  ::close(err_fd);
  // A program may close its output and still run on.
  while (finished && deadline) {
    auto status = child->try_wait();
    if (!status || *status) break;
    if (Clock::now() >= *deadline) finished = false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!finished) {
    child->kill_and_wait();
    return fail(format("{}: timed out after {} ms", cmd.program, limit->count()));
  }
  auto st = child->wait();
  if (!st) return fail(cmd.program + ": " + st.error());
  o.status = *st;
  return o;
}

}  // namespace

Result<Output> run(const Command& cmd) { return run_until(cmd, std::nullopt); }

Result<Output> run(const Command& cmd, std::chrono::milliseconds limit) { return run_until(cmd, limit); }

}  // namespace tw::proc
