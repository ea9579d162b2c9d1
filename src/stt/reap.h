#pragma once
// The start-up sweep that kills speech servers a previous run left behind.

#include <string>
#include <string_view>

namespace tw::stt {

// "^" followed by `path` with a backslash before each of the characters \.^$|?*+()[]{},
// for `pgrep -f`.
std::string sidecar_pattern(std::string_view path);

// Finds the processes of this user whose command line begins with the resolved
// "whisper-server" path (`pgrep -U <uid> -f`) and kills (`kill`, default signal) those
// whose starter is gone: the parent (`ps -o ppid=`) is process 1, or the process carries
// the owner mark (stt/owner.h) of an instance that no longer runs (an orphan adopted by a
// subreaper such as `systemd --user`). Servers of running instances, unmarked servers
// with a live parent and other users' processes are spared. Prints
// "reaping orphaned sidecar pid {}" per kill and nothing else; a failed search or a
// program that cannot be run ends it silently. Blocks until the programs have run.
void reap_orphan_sidecars();

}  // namespace tw::stt
