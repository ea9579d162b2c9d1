#include "stt/reap.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "common/format.h"
#include "common/text.h"
#include "stt/binary.h"
#include "stt/owner.h"

namespace tw::stt {

namespace {

using Clock = std::chrono::steady_clock;

// How long an orphan has to end after SIGTERM before it gets SIGKILL, and to be gone then.
constexpr auto kTermGrace = std::chrono::milliseconds(300);
constexpr auto kKillGrace = std::chrono::milliseconds(1000);

// The real uid of the "Uid:" line of /proc/<pid>/status, as `pgrep -U` matches it.
std::optional<uid_t> real_uid(pid_t pid) {
  auto status = read_proc(pid, "status");
  if (!status) return std::nullopt;
  std::size_t at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream line(status->substr(at + 5));
  long long uid = -1;
  if (!(line >> uid) || uid < 0) return std::nullopt;
  return static_cast<uid_t>(uid);
}

// State and parent, the first two fields after the command name (which may hold anything).
struct StatHead {
  char state = '?';
  pid_t parent = 0;
};

std::optional<StatHead> stat_head(pid_t pid) {
  auto stat = read_proc(pid, "stat");
  if (!stat) return std::nullopt;
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat->substr(close + 1));
  StatHead head;
  if (!(rest >> head.state >> head.parent)) return std::nullopt;
  return head;
}

// Ended: gone, or a zombie waiting for its (new) parent.
bool ended(pid_t pid) {
  auto head = stat_head(pid);
  return !head || head->state == 'Z' || head->state == 'X';
}

// The command line with its arguments joined by spaces begins with `path`, the rule of
// `pgrep -f '^path'`.
bool runs(pid_t pid, std::string_view path) {
  auto cmdline = read_proc(pid, "cmdline");
  if (!cmdline || cmdline->size() < path.size()) return false;
  for (char& c : *cmdline)
    if (c == '\0') c = ' ';
  return std::string_view(*cmdline).starts_with(path);
}

std::vector<pid_t> processes_of_user() {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  const uid_t me = ::getuid();
  while (const dirent* entry = ::readdir(proc)) {
    auto pid = text::parse_decimal<std::int32_t>(entry->d_name);
    if (pid && *pid > 0 && *pid != ::getpid() && real_uid(*pid) == me) pids.push_back(*pid);
  }
  ::closedir(proc);
  return pids;
}

// Parent process 1: the starter is gone. Otherwise only a server that carries our owner
// mark, and whose marked owner no longer runs, was left behind by us (adopted by a
// subreaper); an unmarked one may be anybody's and is left alone.
bool orphaned(pid_t pid) {
  auto head = stat_head(pid);
  if (!head || head->state == 'Z') return false;
  if (head->parent == 1) return true;
  auto mark = environment_value(pid, kOwnerVariable);
  return mark && !owner_alive(*mark);
}

// Waits until every pid has ended or the grace is over; the ones still running.
std::vector<pid_t> wait_ended(std::vector<pid_t> pids, std::chrono::milliseconds grace) {
  const auto deadline = Clock::now() + grace;
  for (;;) {
    std::erase_if(pids, ended);
    if (pids.empty() || Clock::now() >= deadline) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// SIGTERM with SIGCONT (a stopped process holds the SIGTERM until continued), then
// SIGKILL for those still running after the grace; the ones that went.
std::vector<pid_t> end_processes(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
  }
  std::vector<pid_t> stubborn = wait_ended(pids, kTermGrace);
  for (pid_t pid : stubborn) ::kill(pid, SIGKILL);
  std::vector<pid_t> left = wait_ended(stubborn, kKillGrace);
  std::vector<pid_t> went;
  for (pid_t pid : pids)
    if (std::find(left.begin(), left.end(), pid) == left.end()) went.push_back(pid);
  return went;
}

}  // namespace

std::string sidecar_pattern(std::string_view path) {
  constexpr std::string_view kSpecial = "\\.^$|?*+()[]{}";
  std::string out = "^";
  for (char c : path) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> pids;
  const pid_t self = ::getpid();
  // The kernel's own list (one thread after an exec, so the main one holds them all).
  if (auto listed = read_proc(self, format("task/{}/children", self))) {
    std::istringstream in(*listed);
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    auto pid = text::parse_decimal<std::int32_t>(entry->d_name);
    if (!pid || *pid <= 0) continue;
    if (auto head = stat_head(*pid); head && head->parent == self) pids.push_back(*pid);
  }
  ::closedir(proc);
  return pids;
}

void reap_inherited_children() {
  std::vector<pid_t> inherited = children_of_this_process();
  if (inherited.empty()) return;
  // Speech servers of the replaced image carry this process's own mark (same pid, same
  // start time), so the sweep would take them for servers in use: their user is gone.
  const std::string mark = own_owner_mark();
  std::vector<pid_t> servers;
  for (pid_t pid : inherited)
    if (!mark.empty() && environment_value(pid, kOwnerVariable) == mark) servers.push_back(pid);
  for (pid_t pid : end_processes(servers)) diag(format("reaping the replaced program's sidecar pid {}", pid));
  // Waited for by pid, one after another: children started later keep their status for
  // whoever started them.
  try {
    std::thread([inherited] {
      for (pid_t pid : inherited) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread the inherited children stay zombies; nothing else depends on it.
  }
}

void reap_orphan_sidecars() {
  auto bin = resolve_named_binary("whisper-server");
  if (!bin) return;
  const std::string path = text::lossy_utf8(bin->string());
  std::vector<pid_t> orphans;
  for (pid_t pid : processes_of_user())
    if (runs(pid, path) && orphaned(pid)) orphans.push_back(pid);
  for (pid_t pid : end_processes(orphans)) diag(format("reaping orphaned sidecar pid {}", pid));
}

}  // namespace tw::stt
