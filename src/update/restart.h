#pragma once
// The restart after an install: the exit path of the event loop runs as for a quit, and
// then, instead of ending, the process becomes the installed executable with the same
// arguments and environment.
//
// The old version is given up only once the new one has proved itself: before the
// process becomes the new program, it forks a watcher that keeps the old version's folder
// and waits for the new program's word that it is ready. When the new program ends
// before that, or is not ready within the start limit (then it is killed), the watcher
// puts the old folder back, says why on standard error and starts the old version, which
// shows the same text as the update's failure (updater.h remember_undone). The watcher
// makes only system calls: it is a child of a process with many threads.

#include "update/updater.h"

namespace tw::update {

// Any thread. Remembers the install for restart_if_requested.
void request_restart(Installed installed);

// Main thread, at the very end of the process. Without a request it returns at once.
// With one it replaces the process (descriptors from 3 up are not inherited, but the one
// the new program reports on); it returns only when that fails, after saying so on
// standard error (the watcher then puts the old version back).
void restart_if_requested();

// Main thread, at the very end of a process that ends instead of restarting (its event
// loop ended with an error): an install it made is undone, as the new version was never
// started.
void abandon_restart();

// Blocks the calling thread for good: the caller's answer is never given, the process
// restarts before.
[[noreturn]] void wait_for_restart();

// First thing at start, before this process spawns anything or starts a thread: takes
// from the environment what an update restart left there (the descriptor the watcher
// waits on, the text of an update that was undone), so that no child inherits it.
void take_restart_state();

// Once the program is ready: tells a watching old version that the new one runs, then,
// on a thread of its own, removes what ended installs left beside the installed folder
// (waiting for the watcher to let go of it).
void report_ready();

}  // namespace tw::update
