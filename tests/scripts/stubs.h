#pragma once
// Running the project's scripts in tests: a folder of stand-ins put first on PATH for the
// programs a script must not really run here (apt-get, dpkg-query, sudo, cmake, curl,
// npm), each writing one line per call into a log, and the scripts' own run with a limit.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace tw::testing {

class Stubs {
 public:
  // The stand-ins in `dir`; `lock` is the file whose flock lock apt-get's stand-in reports.
  Stubs(const std::filesystem::path& dir, const std::filesystem::path& lock);
  // The environment changes that put the stand-ins first.
  std::vector<std::pair<std::string, std::optional<std::string>>> env() const;
  // Every call so far, one line each: "<program> <arguments>" (apt-get's with " [lock free]"
  // or " [lock held]" after them).
  std::vector<std::string> calls() const;
  // The packages of every "apt-get ... install ..." call.
  std::vector<std::string> installed() const;

 private:
  std::filesystem::path dir_, log_, lock_;
};

// Runs `bash <script> <args>` with the environment changes, at most `seconds`.
proc::Output run_script(const std::filesystem::path& script, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                        int seconds = 60);

// The whole content of a file ("" when it cannot be read).
std::string read_text(const std::filesystem::path& file);

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace tw::testing
