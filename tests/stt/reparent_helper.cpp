// Starts a program so that its starter is gone, for the orphan-sweep tests.
//   reparent_helper orphan <pid file> <program> <args...>
//     forks an intermediate that starts the program and exits; the program is adopted by
//     whoever adopts orphans here (process 1 or an ancestor subreaper). Exits at once.
//   reparent_helper subreaper <pid file> <program> <args...>
//     the same, but this process first becomes a child subreaper, so it adopts the
//     program; it then stays, reaping, until it has no children left.
//   reparent_helper owned <pid file> <program> <args...>
//     as subreaper, but the intermediate stays: it starts the program with its own owner
//     mark, as the application does, and waits until it is killed.
//   reparent_helper restart <pid file> <program> <args...>
//     starts the program with its own owner mark, as the application does, then becomes
//     itself anew (an update restart keeps the pid), runs the start's sweep of inherited
//     children, creates "<pid file>.swept" and waits until killed.
// The program's pid (for "owned" and "restart": then a space and the owner's pid) is
// written to <pid file> once it has been started.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "stt/owner.h"
#include "stt/reap.h"

namespace {

void write_pid(const char* path, pid_t pid, pid_t owner = 0) {
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) _exit(3);
  if (owner > 0) std::fprintf(f, "%d %d\n", static_cast<int>(pid), static_cast<int>(owner));
  else std::fprintf(f, "%d\n", static_cast<int>(pid));
  std::fclose(f);
  std::rename(tmp.c_str(), path);  // readers never see a half-written file
}

// The intermediate: starts the program, reports it, leaves it behind (or, as its owner,
// stays until killed).
[[noreturn]] void intermediate(const char* pid_file, char** argv, bool owner) {
  std::string mark = std::string(tw::stt::kOwnerVariable) + "=" + tw::stt::own_owner_mark();
  if (owner) putenv(mark.data());
  pid_t pid = fork();
  if (pid < 0) _exit(4);
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  write_pid(pid_file, pid, owner ? getpid() : 0);
  if (owner)
    for (;;) pause();
  _exit(0);
}

// Starts the program marked as ours and restarts into "swept" mode with the same pid.
[[noreturn]] void restart(const char* self, const char* pid_file, char** argv) {
  std::string mark = std::string(tw::stt::kOwnerVariable) + "=" + tw::stt::own_owner_mark();
  pid_t pid = fork();
  if (pid < 0) _exit(4);
  if (pid == 0) {
    putenv(mark.data());
    execv(argv[0], argv);
    _exit(127);
  }
  write_pid(pid_file, pid, getpid());
  execl(self, self, "swept", pid_file, static_cast<char*>(nullptr));
  _exit(127);
}

[[noreturn]] void swept(const char* pid_file) {
  tw::stt::reap_inherited_children();
  write_pid((std::string(pid_file) + ".swept").c_str(), getpid());
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "swept") == 0) swept(argv[2]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s orphan|subreaper|owned <pid file> <program> [args...]\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "restart") == 0) restart("/proc/self/exe", argv[2], argv + 3);
  bool owned = std::strcmp(argv[1], "owned") == 0;
  bool subreaper = owned || std::strcmp(argv[1], "subreaper") == 0;
  if (subreaper && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 5;
  pid_t mid = fork();
  if (mid < 0) return 4;
  if (mid == 0) intermediate(argv[2], argv + 3, owned);
  int st = 0;
  waitpid(mid, &st, 0);
  if (!subreaper) return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
  return 0;
}
