#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "platform/process.h"

namespace tw::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotInstalled =
    "this copy of Tavlo Vadader does not run from an installed folder and cannot update itself";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs tar with `args`, C locale; its standard output.
Result<std::string> tar(std::vector<std::string> args) {
  auto ran = proc::run({.program = "tar", .args = std::move(args), .env = {{"LC_ALL", "C"}}});
  if (!ran) return Failure(format("cannot unpack the update package: {}", ran.error()));
  if (!ran->status.success()) {
    const auto err = lines_of(ran->err);
    return Failure(format("the update package cannot be unpacked: {}",
                          err.empty() ? ran->status.to_string() : err.front()));
  }
  return ran->out;
}

bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Every member a plain file or folder with a name below the staging folder.
Result<void> check_members(const fs::path& package) {
  auto names = tar({"-tzf", package.string()});
  if (!names) return Failure(names.error());
  auto listing = tar({"-tvzf", package.string()});
  if (!listing) return Failure(listing.error());
  const auto name_lines = lines_of(*names), detail_lines = lines_of(*listing);
  if (name_lines.size() != detail_lines.size())
    return Failure("the update package's member list cannot be read");
  for (std::size_t i = 0; i < name_lines.size(); ++i) {
    const char type = detail_lines[i].empty() ? '?' : detail_lines[i].front();
    if (type != '-' && type != 'd')
      return Failure(format("the update package holds a member that is not a plain file: {}", name_lines[i]));
    if (!stays_inside(name_lines[i]))
      return Failure(format("the update package holds a member outside its folder: {}", name_lines[i]));
  }
  return {};
}

}  // namespace

Result<fs::path> installed_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Failure(format("cannot find the running program: {}", ec.message()));
  const fs::path folder = exe.parent_path();
  if (exe.filename() != kProgramName || folder.filename() != kProgramName) return Failure(std::string(kNotInstalled));
  return folder;
}

Result<OwnedPath> make_staging(const fs::path& installed) {
  std::string name = (installed.parent_path() / ".tavlo-whisper-staging-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr)
    return Failure(format("cannot create the staging folder beside {}: {}", installed, std::strerror(errno)));
  OwnedPath folder{fs::path(name)};
  ::chmod(name.c_str(), 0755);
  return folder;
}

Result<void> extract(const fs::path& package, const fs::path& staging) {
  if (auto members = check_members(package); !members) return members;
  auto unpacked = tar({"-xzf", package.string(), "-C", staging.string(), "--no-same-owner"});
  if (!unpacked) return Failure(unpacked.error());
  return {};
}

Result<void> check_staging(const fs::path& staging) {
  const fs::path program = staging / kProgramName;
  struct stat st{};
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return Failure(format("the update package holds no {} program", kProgramName));
  return {};
}

Result<void> exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return Failure(format("cannot put the new version in place: {}", std::strerror(errno)));
  return {};
}

}  // namespace tw::update
