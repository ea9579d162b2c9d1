// Finding and loading the settings file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/diag.h"
#include "common/env.h"
#include "common/format.h"
#include "config/config.h"
#include "platform/paths.h"

namespace tw::config {

namespace {

ConfigError last_os_error() { return ConfigError::io(std::error_code(errno, std::generic_category())); }

ConfigResult<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const ConfigError error = last_os_error();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

uint32_t clamp_retention(uint32_t days) {
  if (days == 0) return 1;
  return days > 365 ? 365 : days;
}

// Moves an unreadable settings file to "<name>.json.corrupt", replacing an older backup.
void preserve_unreadable(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  std::filesystem::path backup = path;
  backup.replace_extension("json.corrupt");
  if (::rename(path.c_str(), backup.c_str()) != 0) {
    diag(format("could not back up corrupt config: {}",
                std::error_code(errno, std::generic_category()).message()));
    return;
  }
  diag(format("preserved unreadable config at {}", backup));
}

}  // namespace

ConfigResult<std::filesystem::path> Config::default_path() {
  auto dir = paths::config_dir();
  if (!dir) return ConfigError::no_config_dir();
  return *dir / "tavlo-whisper" / "config.json";
}

ConfigResult<Config> Config::load_from(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return text.error();
  if (!valid_utf8(*text)) return ConfigError::io("file content is not valid UTF-8");
  auto config = from_json_text(*text);
  if (!config) return ConfigError::parse(config.error());
  return std::move(*config);
}

Config Config::load_or_default_from(const std::filesystem::path& path) {
  auto loaded = load_from(path);
  if (loaded) {
    loaded->history.retention_days = clamp_retention(loaded->history.retention_days);
    return std::move(*loaded);
  }
  if (loaded.error().not_found()) return Config::defaults();
  diag(format("config at {} is unreadable ({}); preserving it and using defaults", path,
              loaded.error().text()));
  preserve_unreadable(path);
  return Config::defaults();
}

Config Config::load_or_default() {
  auto path = default_path();
  if (!path) {
    diag(format("no config dir ({}); using defaults", path.error().text()));
    return Config::defaults();
  }
  return load_or_default_from(*path);
}

}  // namespace tw::config
