// Saving the settings file: the whole text goes to a temporary file that is flushed to the
// device and then renamed over the settings file, so a crash or a failure at any point
// leaves either the old file or the complete new one.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "config/file_ops.h"

namespace tw::config::detail {

namespace {

ConfigError last_os_error() { return ConfigError::io(std::error_code(errno, std::generic_category())); }

// A failed write or flush names the file, so a full disk is told apart from other causes.
ConfigError write_error(const std::filesystem::path& file, const ConfigError& cause) {
  ConfigError named = cause;
  named.detail = "writing " + file.string() + ": " + cause.detail;
  return named;
}

ConfigResult<void> write_all(const FileOps& ops, int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ops.write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return ConfigError::io("failed to write whole buffer");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Writes, flushes and closes the temporary file; on failure it is closed and left behind.
ConfigResult<void> write_temporary(const FileOps& ops, const std::filesystem::path& tmp,
                                   const std::string& text) {
  const int fd = ops.open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_os_error();
  if (auto written = write_all(ops, fd, text); !written) {
    ops.close(fd);
    return write_error(tmp, written.error());
  }
  if (ops.fsync(fd) != 0) {
    const ConfigError error = write_error(tmp, last_os_error());
    ops.close(fd);
    return error;
  }
  // The data is already on the device, so a failing close changes nothing for the file.
  ops.close(fd);
  return {};
}

}  // namespace

FileOps system_file_ops() {
  return FileOps{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
      [](const char* from, const char* to) { return ::rename(from, to); },
  };
}

ConfigResult<void> save_with(const Config& config, const std::filesystem::path& path,
                             const FileOps& ops) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ConfigError::io(ec);
  }
  auto text = to_json_pretty_checked(config);
  if (!text) return ConfigError::parse(text.error());
  std::filesystem::path tmp = path;
  tmp.replace_extension("json.tmp");
  if (auto written = write_temporary(ops, tmp, *text); !written) return written;
  if (ops.rename(tmp.c_str(), path.c_str()) != 0) return last_os_error();
  return {};
}

}  // namespace tw::config::detail

namespace tw::config {

ConfigResult<void> Config::save_to(const std::filesystem::path& path) const {
  return detail::save_with(*this, path, detail::system_file_ops());
}

}  // namespace tw::config
