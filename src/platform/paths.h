#pragma once
// Platform folder lookups. Every call reads the environment afresh, so tests can point
// the folders at temporary directories with setenv.

#include <filesystem>
#include <optional>

namespace tw::paths {

// Per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config. A variable counts
// only when it is set (common/env.h) and holds an absolute path; none when neither does.
std::optional<std::filesystem::path> config_dir();

// Per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share, by the same rule.
std::optional<std::filesystem::path> data_dir();

// Temporary folder: $TMPDIR when set and absolute, else /tmp.
std::filesystem::path temp_dir();

// The running executable's path (/proc/self/exe), or none when it cannot be read.
std::optional<std::filesystem::path> executable_path();

}  // namespace tw::paths
