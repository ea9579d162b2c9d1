#pragma once
// The start-up sweeps of processes left behind: speech servers of a previous run, and the
// children of the image this process replaced.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tw::stt {

// "^" followed by `path` with a backslash before each of the characters \.^$|?*+()[]{},
// the form `pgrep -f` takes.
std::string sidecar_pattern(std::string_view path);

// Finds, in /proc, the processes of this user (real uid) whose command line begins with
// the resolved "whisper-server" path and ends those whose starter is gone: the parent is
// process 1, or the process carries the owner mark (stt/owner.h) of an instance that no
// longer runs (an orphan adopted by a subreaper such as `systemd --user`). Servers of
// running instances, unmarked servers with a live parent and other users' processes are
// spared. Each orphan gets SIGTERM with SIGCONT (a stopped one would hold the SIGTERM),
// then SIGKILL when it still runs after 300 ms. Prints "reaping orphaned sidecar pid {}"
// for each one that went and nothing else. Spawns nothing; blocks only while orphans end.
void reap_orphan_sidecars();

// Call first thing at start, before this process spawns anything. The processes that are
// already its children were started by the image it replaced (an update restart keeps the
// pid). Speech servers among them (they carry this process's owner mark) are ended as the
// orphan sweep ends orphans, printing "reaping the replaced program's sidecar pid {}";
// then a detached thread waits for each child by pid, so none lingers as a zombie. The
// list comes from /proc, so it costs no program run.
void reap_inherited_children();

}  // namespace tw::stt
