#pragma once
// Child processes: spawn with arguments, environment changes and chosen standard streams;
// check without waiting; kill then wait; run to completion capturing output.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tw::proc {

enum class Stdio { Inherit, Null, Pipe };

struct Command {
  // A name without "/" is looked up on PATH, like a shell would.
  std::string program;
  std::vector<std::string> args{};
  // Changes to the inherited environment, applied in order: a value sets the variable,
  // nothing removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
};

struct ExitStatus {
  std::optional<int> code;    // normal exit
  std::optional<int> signal;  // killed by a signal
  bool success() const { return code && *code == 0; }
  // "exit status: 1", or "signal: 9 (SIGKILL)".
  std::string to_string() const;
};

class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  // Closes our ends of its pipes; does not kill or wait (use kill_and_wait for that).
  ~Child();

  pid_t pid() const { return pid_; }

  // The exit status if the child has ended, nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  Result<ExitStatus> wait();
  // SIGKILL; succeeds without effect once the child has been waited for.
  Result<void> kill();
  // kill() then wait(), both errors ignored. Safe to call more than once.
  void kill_and_wait();

  // Our ends of the pipes asked for with Stdio::Pipe (-1 otherwise). take_* hands the
  // descriptor over to the caller, who must close it.
  int take_stdin();
  int take_stdout();
  int take_stderr();

 private:
  friend Result<Child> spawn(const Command&);
  Child(pid_t pid, int in, int out, int err);
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  int in_ = -1, out_ = -1, err_ = -1;
};

// The child inherits descriptors 0 to 2 only; everything from 3 up is closed in it.
// Fails with "<program>: <system error>" when the program cannot be started (not found,
// not executable).
Result<Child> spawn(const Command& cmd);

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs to completion with standard output and error captured (the Stdio fields of `cmd`
// are overridden). Fails only when the program cannot be started or waited for.
Result<Output> run(const Command& cmd);

// The same with a time limit: a program still running when it is reached is killed
// (SIGKILL), waited for, and the run fails with "<program>: timed out after <n> ms".
// Output that its own children still write afterwards is not waited for.
Result<Output> run(const Command& cmd, std::chrono::milliseconds limit);

}  // namespace tw::proc
