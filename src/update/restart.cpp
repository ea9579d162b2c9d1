#include "update/restart.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "common/format.h"

extern char** environ;

namespace tw::update {

namespace fs = std::filesystem;

namespace {

std::mutex g_mu;
std::optional<fs::path> g_program;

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

}  // namespace

void request_restart(const fs::path& program) {
  std::lock_guard lock(g_mu);
  g_program = program;
}

void restart_if_requested() {
  std::optional<fs::path> program;
  {
    std::lock_guard lock(g_mu);
    program = g_program;
  }
  if (!program) return;
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.push_back(program->string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Descriptors of this run (display, bus, sockets, pipes) must not reach the new one.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execve(program->c_str(), argv.data(), environ);
  diag(format("restarting as {} failed: {}", *program, std::strerror(errno)));
}

void wait_for_restart() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace tw::update
