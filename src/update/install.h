#pragma once
// The installed folder and its replacement: the package unpacked into a staging folder
// beside it, checked, and exchanged with it by one atomic rename.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "update/download.h"

namespace tw::update {

// The executable's name inside the installed folder, and the folder's own name.
inline constexpr std::string_view kProgramName = "tavlo-whisper";

// The folder of the running executable when it is an installed layout (a folder named
// kProgramName holding the executable of that name); a text of ours otherwise.
Result<std::filesystem::path> installed_folder();

// The names of what an install makes beside the installed folder.
inline constexpr std::string_view kDownloadPrefix = ".tavlo-whisper-download-";
inline constexpr std::string_view kStagingPrefix = ".tavlo-whisper-staging-";

// An flock on the folder that holds the installed one. An install holds it from its first
// file to the restart, and the old version that watches the new one start holds it until
// it has decided; the download and staging folders beside the installed one belong to
// whoever holds it.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FolderLock& operator=(FolderLock&& o) noexcept;
  ~FolderLock();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Takes the lock beside `installed`, waiting for it or not; a text of ours when it is held
// (not waiting) or cannot be taken.
Result<FolderLock> lock_beside(const std::filesystem::path& installed, bool wait);

// Removes the download and staging files and folders of this user beside `installed` that
// a run which ended left there. The caller holds the lock.
void sweep_leftovers(const std::filesystem::path& installed);

// Whether this user may replace `installed`: the folder beside which the new version is
// unpacked and swapped in must be writable. The failure says so in words the user can act on.
Result<void> check_writable(const std::filesystem::path& installed);

// A new empty folder beside `installed` (mode 755).
Result<OwnedPath> make_staging(const std::filesystem::path& installed);

// Unpacks the compressed tar `package` into `staging` with the tar program. Refuses, before
// anything is written, an archive with a member that is not a plain file or folder, whose
// name is absolute or steps out with "..", or whose members add up to more than
// `max_unpacked` bytes. The unpacked files and folders (`staging` included) lose set-id
// and sticky bits and group and other write permission.
Result<void> extract(const std::filesystem::path& package, const std::filesystem::path& staging,
                     std::uint64_t max_unpacked);

// Whether the kernel accepts `program` for execution: it is executed in a child process
// that is stopped before its first instruction and killed there. Gives the system's
// reason when it cannot be executed; succeeds without a check where the child cannot be
// stopped so (tracing not permitted).
Result<void> check_executable(const std::filesystem::path& program);

// Whether `staging` holds an executable kProgramName file.
Result<void> check_staging(const std::filesystem::path& staging);

// Exchanges the two folders' contents atomically (both names stay, their folders swap).
Result<void> exchange(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tw::update
