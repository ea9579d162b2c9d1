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
