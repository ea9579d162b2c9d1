// The check that a new program can be executed before the old one is given up: the
// kernel's own verdict, from an execve in a traced child that never runs an instruction
// of the program (a traced child stops right after a successful execve).

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/format.h"
#include "update/install.h"

namespace tw::update {

namespace {

// The child's exit status when it cannot be traced; execve's errno values stay below it.
constexpr int kNoTracing = 255;

[[noreturn]] void child(const char* program) {
  if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTracing);
  char* const argv[] = {const_cast<char*>(program), nullptr};
  char* const envp[] = {nullptr};
  ::execve(program, argv, envp);
  ::_exit(errno & 0xff);
}

// Waits for the traced child's verdict: stopped after its execve, or ended with execve's
// errno. Other stops (signals before the execve) are passed on.
int verdict(pid_t pid) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, __WALL) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
      }
      return 0;
    }
    if (WIFSTOPPED(status)) ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(WSTOPSIG(status)));
  }
}

}  // namespace

Result<void> check_executable(const std::filesystem::path& program) {
  const std::string path = program.string();
  const pid_t pid = ::fork();
  if (pid < 0) return Failure(format("cannot check the new program: {}", std::strerror(errno)));
  if (pid == 0) child(path.c_str());
  const int result = verdict(pid);
  if (result == 0 || result == kNoTracing) return {};
  if (result < 0) return Failure("the new program could not be checked");
  return Failure(std::strerror(result));
}

}  // namespace tw::update
