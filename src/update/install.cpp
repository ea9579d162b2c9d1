#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "platform/process.h"
#include "update/limits.h"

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

// The size column of a `tar -tv --numeric-owner` line: mode, uid/gid, size, ...
std::optional<std::uint64_t> listed_size(const std::string& line) {
  std::istringstream in(line);
  std::string mode, owner, size;
  if (!(in >> mode >> owner >> size)) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
  if (ec != std::errc() || end != size.data() + size.size()) return std::nullopt;
  return n;
}

// Every member a plain file or folder with a name below the staging folder, and all of
// them together no larger than `max_unpacked`.
Result<void> check_members(const fs::path& package, std::uint64_t max_unpacked) {
  auto names = tar({"-tzf", package.string()});
  if (!names) return Failure(names.error());
  auto listing = tar({"-tvzf", package.string(), "--numeric-owner"});
  if (!listing) return Failure(listing.error());
  const auto name_lines = lines_of(*names), detail_lines = lines_of(*listing);
  std::uint64_t total = 0;
  if (name_lines.size() != detail_lines.size())
    return Failure("the update package's member list cannot be read");
  for (std::size_t i = 0; i < name_lines.size(); ++i) {
    const char type = detail_lines[i].empty() ? '?' : detail_lines[i].front();
    if (type != '-' && type != 'd')
      return Failure(format("the update package holds a member that is not a plain file: {}", name_lines[i]));
    if (!stays_inside(name_lines[i]))
      return Failure(format("the update package holds a member outside its folder: {}", name_lines[i]));
    const auto size = listed_size(detail_lines[i]);
    if (!size) return Failure("the update package's member list cannot be read");
    total += *size;
    if (total > max_unpacked)
      return Failure(format("the update package unpacks to more than {}, the most this program accepts",
                            size_text(max_unpacked)));
  }
  return {};
}

// What an installed file may keep of the archive's mode: no set-id or sticky bits, no
// write permission for group or others.
constexpr mode_t kKeptMode = 0755;

Result<void> strip_modes(const fs::path& staging) {
  std::error_code ec;
  auto strip = [](const fs::path& p) -> Result<void> {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0)
      return Failure(format("cannot read the unpacked update file {}: {}", p, std::strerror(errno)));
    if (S_ISLNK(st.st_mode) || (st.st_mode & 07777 & ~kKeptMode) == 0) return {};
    if (::chmod(p.c_str(), st.st_mode & kKeptMode) != 0)
      return Failure(format("cannot set the mode of the unpacked update file {}: {}", p, std::strerror(errno)));
    return {};
  };
  if (auto r = strip(staging); !r) return r;
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (auto r = strip(it->path()); !r) return r;
  }
  if (ec) return Failure(format("cannot read the unpacked update: {}", ec.message()));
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

FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
  std::swap(fd_, o.fd_);
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FolderLock> lock_beside(const fs::path& installed, bool wait) {
  const fs::path beside = installed.parent_path();
  FolderLock lock(::open(beside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.fd() < 0) return Failure(format("cannot open {}: {}", beside, std::strerror(errno)));
  int r;
  while ((r = ::flock(lock.fd(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (r != 0 && errno == EWOULDBLOCK) return Failure("another update of this installed folder is running");
  if (r != 0) return Failure(format("cannot lock {}: {}", beside, std::strerror(errno)));
  return lock;
}

void sweep_leftovers(const fs::path& installed) {
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (auto it = fs::directory_iterator(installed.parent_path(), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st{};
    if ((name.starts_with(kDownloadPrefix) || name.starts_with(kStagingPrefix)) &&
        ::lstat(it->path().c_str(), &st) == 0 && st.st_uid == ::getuid())
      leftovers.push_back(it->path());
  }
  for (const fs::path& p : leftovers) fs::remove_all(p, ec);
}

Result<void> check_writable(const fs::path& installed) {
  const fs::path beside = installed.parent_path();
  if (::faccessat(AT_FDCWD, beside.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  if (errno != EACCES && errno != EPERM && errno != EROFS)
    return Failure(format("cannot tell whether {} can be updated: {}", beside, std::strerror(errno)));
  return Failure(format(
      "this user may not change the folder Tavlo Vadader is installed in ({}), so it cannot update itself; "
      "update it the way it was installed (for example by whoever installed it for all users)",
      beside));
}

Result<OwnedPath> make_staging(const fs::path& installed) {
  std::string name = (installed.parent_path() / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr)
    return Failure(format("cannot create the staging folder beside {}: {}", installed, std::strerror(errno)));
  OwnedPath folder{fs::path(name)};
  ::chmod(name.c_str(), 0755);
  return folder;
}

Result<void> extract(const fs::path& package, const fs::path& staging, std::uint64_t max_unpacked) {
  if (auto members = check_members(package, max_unpacked); !members) return members;
  auto unpacked =
      tar({"-xzf", package.string(), "-C", staging.string(), "--no-same-owner", "--no-same-permissions"});
  if (!unpacked) return Failure(unpacked.error());
  return strip_modes(staging);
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
