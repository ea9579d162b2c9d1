#pragma once
// The real program as a child of a test: its own settings, data and runtime folders, a
// private copy of a speech server, standard error collected line by line.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/temp_dir.h"
#include "fakes/wait_limit.h"
#include "platform/process.h"

namespace tw::shell::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::testing::TempDir;
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Polls `done` every 10 ms until it holds or `limit` passes; its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = tw::testing::kWaitLimit);

// XDG_CONFIG_HOME, XDG_DATA_HOME, a private XDG_RUNTIME_DIR (mode 700) and a TMPDIR of one
// user.
class Home {
 public:
  Home();
  fs::path config_dir() const { return root_ / "config"; }
  fs::path data_dir() const { return root_ / "data"; }
  fs::path runtime_dir() const { return root_ / "runtime"; }
  fs::path temp_dir() const { return root_ / "tmp"; }
  fs::path config_file() const { return config_dir() / "tavlo-whisper" / "config.json"; }
  fs::path history_db() const { return data_dir() / "tavlo-whisper" / "tavlo.db"; }
  // Writes config.json: the defaults with `overrides` merged in (an object of sections).
  void write_config(const nlohmann::json& overrides) const;
  void write_raw_config(std::string_view text) const;
  EnvChanges env() const;

 private:
  TempDir root_{"tw-shell-home"};
};

// A private copy of a speech server and a model file for it. Each copy has a path of its
// own, so the orphan sweep of one test never matches another test's servers.
class SpeechServer {
 public:
  // The real whisper-server with a generated random-weight model.
  static SpeechServer whisper();
  // The pocketsphinx stand-in that hears the test phrases; `delay_ms` holds each answer.
  static SpeechServer sphinx(unsigned delay_ms = 0);

  const fs::path& program() const { return program_; }
  const fs::path& model() const { return model_; }
  EnvChanges env() const;

  SpeechServer(SpeechServer&&) = default;
  // Kills what still runs from this copy: a program that ends while its prewarm or a
  // transcription holds the server leaves that server behind, by design.
  ~SpeechServer();

 private:
  SpeechServer() = default;
  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>("tw-shell-server");
  fs::path program_, model_;
  unsigned delay_ms_ = 0;
};

struct Launch {
  bool test_mode = false;  // TW_TEST_SCRIPT set
  std::vector<std::string> args{};
  EnvChanges env{};
  std::optional<fs::path> program{};  // the build tree's executable when unset
  // Started through setpriv with a parent-death signal, so a crashed test leaves nothing
  // behind; measurements start the program directly.
  bool tied = true;
};

fs::path app_program();

// One run of the program. Killed (with whatever it started) at the end unless it has
// already ended; its standard error is printed when the test failed.
class App {
 public:
  App(const Home& home, const SpeechServer* server, Launch launch = {});
  ~App();
  App(const App&) = delete;

  bool started() const { return child_.has_value(); }
  pid_t pid() const { return pid_; }

  // Waits until a line of standard error contains `needle`; whether one did.
  bool wait_for_line(std::string_view needle, std::chrono::milliseconds limit = 20s);
  std::vector<std::string> lines() const;
  bool has_line(std::string_view needle) const;
  // When the program was spawned, and when the first line containing `needle` arrived.
  std::chrono::steady_clock::time_point spawned_at() const { return spawned_at_; }
  std::optional<std::chrono::steady_clock::time_point> line_time(std::string_view needle) const;

  bool running();
  // Waits for the end; the status, nothing when it still runs after `limit`.
  std::optional<proc::ExitStatus> wait_exit(std::chrono::milliseconds limit = 15s);
  // Sends `signal` and waits for the end.
  std::optional<proc::ExitStatus> stop(int signal, std::chrono::milliseconds limit = 15s);

  // The speech server this run started (a child running the given program), if any.
  std::optional<pid_t> server_pid(const fs::path& program) const;

 private:
  void read_stderr(int fd);

  std::optional<proc::Child> child_;
  pid_t pid_ = -1;
  std::optional<proc::ExitStatus> status_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::chrono::steady_clock::time_point spawned_at_;
  std::string partial_;
  bool stop_reader_ = false;
  std::thread reader_;
};

// Processes whose parent is `parent` and whose command line starts with `program`.
std::vector<pid_t> children_running(pid_t parent, const fs::path& program);
// Processes whose command line starts with `program`, whoever started them.
std::vector<pid_t> processes_running(const fs::path& program);
// Whether the process has ended (gone, or a zombie).
bool gone(pid_t pid);
// Whether the speech server with that pid answers GET / on the port of its command line.
bool server_answers(pid_t pid);

}  // namespace tw::shell::testing
