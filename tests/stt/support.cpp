#include "stt/support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace tw::stt::testing {

namespace {
// Every server a test starts inherits this, also outside CTest.
const bool kNoBacktrace = [] { return ::setenv("GGML_NO_BACKTRACE", "1", 1) == 0; }();
}  // namespace

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void copy_executable(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

fs::path fake_server() { return TW_FAKE_SERVER; }
fs::path real_server() { return fs::path(TW_SOURCE_DIR) / "binaries" / "whisper-server-x86_64-unknown-linux-gnu"; }
fs::path reparent_helper() { return TW_REPARENT_HELPER; }

void make_real_model(const fs::path& path, unsigned seed) {
  auto out = proc::run({TW_MAKE_MODEL, {path.string(), std::to_string(seed)}});
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_TRUE(out->status.success()) << out->err;
}

namespace {
std::optional<std::string> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  return line.substr(close + 2);  // "<state> <ppid> ..."
}
}  // namespace

bool child_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == pid;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool process_gone(pid_t pid) {
  auto fields = stat_fields(pid);
  return !fields || fields->starts_with('Z') || fields->starts_with('X');
}

std::optional<pid_t> parent_of(pid_t pid) {
  auto fields = stat_fields(pid);
  if (!fields) return std::nullopt;
  std::istringstream in(*fields);
  std::string state;
  pid_t ppid = 0;
  if (!(in >> state >> ppid)) return std::nullopt;
  return ppid;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<float> tone(std::size_t n, float amplitude) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = amplitude * std::sin(static_cast<float>(i) * 0.05f);
  return out;
}

}  // namespace tw::stt::testing
