#pragma once
// Finding the speech-server executable, and a free loopback port for it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace tw::stt {

// The places resolve_named_binary looks at besides TW_WHISPER_BIN and PATH.
struct BinarySearch {
  // The installed layout: the server lies beside the main executable.
  std::optional<std::filesystem::path> exe_dir;
  // The development fallback: "<dev_dir>/<name>-<triple>".
  std::filesystem::path dev_dir;
};

// exe_dir from /proc/self/exe; dev_dir the source tree's "binaries", fixed at build time.
BinarySearch default_binary_search();

// "<dev_dir>/<name>-x86_64-unknown-linux-gnu" (the build's target triple).
std::filesystem::path dev_fallback_path(std::string_view name, const BinarySearch& where);

// First hit of: TW_WHISPER_BIN (only for "whisper-server"; when set it decides alone),
// the executable's own folder, the development fallback, each folder of PATH (an empty
// entry is the current folder). Only regular files count (links followed). Fails with
// "TW_WHISPER_BIN does not exist: {}" or "{} not found (checked TW_WHISPER_BIN, {}, PATH);
// run scripts/fetch-whisper-cpp.sh". Reads the environment afresh; any thread.
Result<std::filesystem::path> resolve_named_binary(std::string_view name);
Result<std::filesystem::path> resolve_named_binary(std::string_view name, const BinarySearch& where);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read back, closed;
// nothing reserves it afterwards). Fails with "cannot allocate a local port: {}" or
// "cannot read local port: {}".
Result<std::uint16_t> free_port();

// Who holds the listening TCP sockets on `port` (any local address, IPv4 and IPv6, as
// /proc/net/tcp and /proc/net/tcp6 list them): nobody, only process `pid` (a socket
// inode among its open descriptors), or someone else for at least one of them.
enum class PortHolder { Nobody, Process, Other };
PortHolder port_holder(std::uint16_t port, pid_t pid);

}  // namespace tw::stt
