#include "platform/paths.h"

#include <system_error>

#include "common/env.h"

namespace tw::paths {

namespace {
std::optional<std::filesystem::path> absolute_env(const char* name) {
  auto v = env_var(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

std::optional<std::filesystem::path> xdg_dir(const char* var, const char* home_relative) {
  if (auto p = absolute_env(var)) return p;
  if (auto home = absolute_env("HOME")) return *home / home_relative;
  return std::nullopt;
}
}  // namespace

std::optional<std::filesystem::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path temp_dir() {
  if (auto p = absolute_env("TMPDIR")) return *p;
  return "/tmp";
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

}  // namespace tw::paths
