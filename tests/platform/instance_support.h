#pragma once
// Runs the instance helper as a real process and reads its answers line by line.

#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tw::testing {

class HelperProcess {
 public:
  HelperProcess(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>> env,
                std::string program = TW_INSTANCE_HELPER) {
    auto child = proc::spawn({program, std::move(args), std::move(env), proc::Stdio::Pipe, proc::Stdio::Pipe});
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
  }
  ~HelperProcess() {
    close_stdin();
    if (out_ >= 0) ::close(out_);
    child_->kill_and_wait();
  }

  // The next line of its output without the newline; none on end of output or after 20 s.
  std::optional<std::string> line() {
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof(chunk));
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  void close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  proc::ExitStatus wait() { return child_->wait().value(); }
  void kill() { child_->kill_and_wait(); }

 private:
  std::optional<proc::Child> child_;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

}  // namespace tw::testing
