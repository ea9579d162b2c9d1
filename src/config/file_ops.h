#pragma once
// The system calls of a settings save, as a seam: tests replace them to make a step fail or
// to stop the process right after it, and check that the settings file survives.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>

#include "config/config.h"

namespace tw::config::detail {

// Each behaves like its POSIX namesake: on failure it gives -1 and sets errno.
struct FileOps {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
};

FileOps system_file_ops();

// Config::save_to with the given calls.
ConfigResult<void> save_with(const Config& config, const std::filesystem::path& path,
                             const FileOps& ops);

}  // namespace tw::config::detail
