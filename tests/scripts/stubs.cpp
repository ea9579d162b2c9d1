#include "scripts/stubs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tw::testing {

namespace fs = std::filesystem;

namespace {

void write_program(const fs::path& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace

Stubs::Stubs(const fs::path& dir, const fs::path& lock) : dir_(dir), log_(dir / "calls.log"), lock_(lock) {
  fs::create_directories(dir_);
  const std::string log = "\"$TW_STUB_LOG\"";
  const std::string record = "echo \"$(basename \"$0\") $*\" >>" + log + "\n";
  write_program(dir_ / "apt-get",
                "if flock -n \"$TW_STUB_LOCK\" true; then state='[lock free]'; else state='[lock held]'; fi\n"
                "echo \"apt-get $* $state\" >>" + log + "\n");
  write_program(dir_ / "dpkg-query", record + "exit 1\n");  // nothing is installed
  write_program(dir_ / "sudo", "exec \"$@\"\n");
  write_program(dir_ / "cmake", record);
  write_program(dir_ / "npm", record + "exit 1\n");
  write_program(dir_ / "curl", record + "echo 'curl: (7) Failed to connect to the model host' >&2\nexit 7\n");
  std::ofstream(log_, std::ios::app);
}

std::vector<std::pair<std::string, std::optional<std::string>>> Stubs::env() const {
  const char* path = std::getenv("PATH");
  return {{"PATH", dir_.string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"TW_STUB_LOG", log_.string()},
          {"TW_STUB_LOCK", lock_.string()},
          {"TW_APT_LOCKS", lock_.string()}};
}

std::vector<std::string> Stubs::calls() const {
  std::vector<std::string> out;
  for (auto& line : lines_of(read_text(log_)))
    if (!line.starts_with("dpkg-query ")) out.push_back(line);
  return out;
}

std::vector<std::string> Stubs::installed() const {
  std::vector<std::string> out;
  for (const auto& call : calls()) {
    if (!call.starts_with("apt-get ")) continue;
    std::istringstream words(call);
    std::string w;
    bool after_install = false;
    while (words >> w) {
      if (w == "install") after_install = true;
      else if (after_install && !w.starts_with("-") && !w.starts_with("[") && w != "free]" && w != "held]")
        out.push_back(w);
    }
  }
  return out;
}

proc::Output run_script(const fs::path& script, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::optional<std::string>>>& env, int seconds) {
  std::vector<std::string> argv{script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = proc::run({.program = "bash", .args = argv, .env = env}, std::chrono::seconds(seconds));
  if (!out) throw std::runtime_error(out.error());
  return *out;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace tw::testing
