#include "shell/support.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>

#include "stt/support.h"

namespace tw::shell::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return stt::testing::wait_for(done, limit);
}

Home::Home() {
  for (const auto& dir : {config_dir(), data_dir(), runtime_dir(), temp_dir()}) fs::create_directory(dir);
  ::chmod(runtime_dir().c_str(), 0700);
}

void Home::write_config(const nlohmann::json& overrides) const { write_raw_config(overrides.dump(2)); }

void Home::write_raw_config(std::string_view text) const {
  fs::create_directories(config_file().parent_path());
  stt::testing::write_file(config_file(), text);
}

EnvChanges Home::env() const {
  return {{"XDG_CONFIG_HOME", config_dir().string()},
          {"XDG_DATA_HOME", data_dir().string()},
          {"XDG_RUNTIME_DIR", runtime_dir().string()},
          {"TMPDIR", temp_dir().string()},
          {"HOME", root_.path().string()}};
}

SpeechServer SpeechServer::whisper() {
  SpeechServer s;
  s.program_ = *s.dir_ / "whisper-server";
  s.model_ = *s.dir_ / "ggml-test.bin";
  stt::testing::copy_executable(stt::testing::real_server(), s.program_);
  stt::testing::make_real_model(s.model_);
  return s;
}

SpeechServer SpeechServer::sphinx(unsigned delay_ms) {
  SpeechServer s;
  s.program_ = *s.dir_ / "whisper-server";
  s.model_ = *s.dir_ / "ggml-test.bin";
  s.delay_ms_ = delay_ms;
  stt::testing::copy_executable(TW_SPHINX_SERVER, s.program_);
  stt::testing::write_file(s.model_, "the stand-in does not read its model");
  return s;
}

SpeechServer::~SpeechServer() {
  if (!dir_ || program_.empty()) return;
  for (pid_t pid : processes_running(program_)) ::kill(pid, SIGKILL);
}

EnvChanges SpeechServer::env() const {
  EnvChanges env{{"TW_WHISPER_BIN", program_.string()}, {"TW_MODEL_PATH", model_.string()}};
  if (delay_ms_) env.emplace_back("TW_SPHINX_DELAY_MS", std::to_string(delay_ms_));
  return env;
}

fs::path app_program() { return TW_APP_PROGRAM; }

App::App(const Home& home, const SpeechServer* server, Launch launch) {
  // setpriv execs the program in place (same pid) with a parent-death signal, so a test
  // that crashes takes the program with it instead of leaving it on the desktop.
  proc::Command cmd{launch.program.value_or(app_program()).string(), launch.args, home.env()};
  if (launch.tied) {
    cmd.args.insert(cmd.args.begin(), {"--pdeathsig", "KILL", "--", cmd.program});
    cmd.program = "setpriv";
  }
  cmd.env.emplace_back("GGML_NO_BACKTRACE", "1");
  cmd.env.emplace_back("TW_TEST_SCRIPT", launch.test_mode ? std::optional<std::string>("1") : std::nullopt);
  if (server)
    for (auto& e : server->env()) cmd.env.push_back(e);
  for (auto& e : launch.env) cmd.env.push_back(e);
  cmd.err = proc::Stdio::Pipe;
  spawned_at_ = std::chrono::steady_clock::now();
  auto child = proc::spawn(cmd);
  if (!child) {
    ADD_FAILURE() << child.error();
    return;
  }
  child_.emplace(std::move(*child));
  pid_ = child_->pid();
  reader_ = std::thread([this, fd = child_->take_stderr()] { read_stderr(fd); });
}

App::~App() {
  std::vector<pid_t> servers;
  if (child_ && running()) {
    // What it started goes with it: the servers would otherwise outlive the test.
    for (pid_t pid : children_running(pid_, ""))
      if (pid != pid_) servers.push_back(pid);
    child_->kill_and_wait();
    for (pid_t pid : servers) ::kill(pid, SIGKILL);
  }
  {
    std::lock_guard lock(mu_);
    stop_reader_ = true;
  }
  if (reader_.joinable()) reader_.join();
  if (::testing::Test::HasFailure()) {
    std::cerr << "--- standard error of pid " << pid_ << ":\n";
    for (const auto& l : lines()) std::cerr << l << '\n';
  }
}

// The pipe may stay open after the program's end (a server it left behind holds it), so
// the reader polls and stops when asked.
void App::read_stderr(int fd) {
  char buf[4096];
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stop_reader_) break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    partial_.append(buf, static_cast<std::size_t>(n));
    auto now = std::chrono::steady_clock::now();
    for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
      lines_.push_back(partial_.substr(0, nl));
      times_.push_back(now);
      partial_.erase(0, nl + 1);
    }
    cv_.notify_all();
  }
  ::close(fd);
}

bool App::wait_for_line(std::string_view needle, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  std::size_t seen = 0;
  auto found = [&] {
    for (; seen < lines_.size(); ++seen)
      if (lines_[seen].find(needle) != std::string::npos) return true;
    return false;
  };
  return cv_.wait_for(lock, limit, found);
}

std::vector<std::string> App::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool App::has_line(std::string_view needle) const { return line_time(needle).has_value(); }

std::optional<std::chrono::steady_clock::time_point> App::line_time(std::string_view needle) const {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].find(needle) != std::string::npos) return times_[i];
  return std::nullopt;
}

bool App::running() {
  if (!child_ || status_) return false;
  auto st = child_->try_wait();
  if (st && *st) status_ = **st;
  return !status_;
}

std::optional<proc::ExitStatus> App::wait_exit(std::chrono::milliseconds limit) {
  eventually([&] { return !running(); }, limit);
  return status_;
}

std::optional<proc::ExitStatus> App::stop(int signal, std::chrono::milliseconds limit) {
  if (running()) ::kill(pid_, signal);
  return wait_exit(limit);
}

std::optional<pid_t> App::server_pid(const fs::path& program) const {
  auto pids = children_running(pid_, program);
  if (pids.empty()) return std::nullopt;
  return pids.front();
}

namespace {

std::vector<std::string> command_line(pid_t pid) {
  std::string raw = stt::testing::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::vector<std::string> args;
  std::istringstream in(raw);
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  return args;
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* d = ::opendir("/proc");
  if (!d) return pids;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return pids;
}

bool runs(pid_t pid, const fs::path& program) {
  if (gone(pid)) return false;
  auto args = command_line(pid);
  return !args.empty() && (program.empty() || args[0] == program.string());
}

}  // namespace

std::vector<pid_t> children_running(pid_t parent, const fs::path& program) {
  std::vector<pid_t> out;
  for (pid_t pid : all_pids())
    if (stt::testing::parent_of(pid) == parent && runs(pid, program)) out.push_back(pid);
  return out;
}

std::vector<pid_t> processes_running(const fs::path& program) {
  std::vector<pid_t> out;
  for (pid_t pid : all_pids())
    if (runs(pid, program)) out.push_back(pid);
  return out;
}

bool gone(pid_t pid) { return stt::testing::process_gone(pid); }

bool server_answers(pid_t pid) {
  auto args = command_line(pid);
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--port") continue;
    httplib::Client client("127.0.0.1", std::stoi(args[i + 1]));
    client.set_connection_timeout(1s);
    auto res = client.Get("/");
    return res && res->status == 200;
  }
  return false;
}

}  // namespace tw::shell::testing
