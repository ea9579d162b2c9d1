#pragma once
// The owner mark that every speech server we start carries in its environment, so the
// orphan sweep can tell a server whose starting instance died from one that is still in
// use or that is not ours at all.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace tw::stt {

inline constexpr std::string_view kOwnerVariable = "TW_SIDECAR_OWNER";

// "<pid>:<start time>" of this process; the start time is field 22 of /proc/<pid>/stat,
// which tells a process apart from a later one that reuses its pid. Empty when /proc
// cannot be read.
std::string own_owner_mark();

// Adds this process's mark to the environment of a server about to be spawned.
void mark_owner(proc::Command& cmd);

// The whole of /proc/<pid>/<leaf>, nothing when it cannot be read.
std::optional<std::string> read_proc(pid_t pid, std::string_view leaf);

// Field 22 of /proc/<pid>/stat, nothing when the process does not exist.
std::optional<std::string> process_start_time(pid_t pid);

// Whether a process with the mark's pid and start time runs (a zombie counts as ended).
// A mark that does not parse counts as alive, so it never gets a process killed.
bool owner_alive(std::string_view mark);

// The value of `name` in the environment of process `pid` (/proc/<pid>/environ), nothing
// when it is absent or cannot be read.
std::optional<std::string> environment_value(pid_t pid, std::string_view name);

}  // namespace tw::stt
