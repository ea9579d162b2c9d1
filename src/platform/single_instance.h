#pragma once
// The single-instance guard. The first process of a user takes an flock on a lock file
// and listens on a Unix-domain socket beside it, in each of two private folders (mode
// 700): "<tmp>/<app_id>-<uid>-<hash of $XDG_RUNTIME_DIR's name>" ("<tmp>/<app_id>-<uid>"
// when that variable is unset), which it makes whether or not the runtime folder exists,
// and "$XDG_RUNTIME_DIR/<app_id>" when that folder can be used. Locks are taken in that
// order, so a launch always meets the first lock of a running instance, even when the
// runtime folder appeared after that instance started.
// A later process finds the lock held, sends its command line and working folder to the
// first over the socket, and is told to exit. The lock, not the socket file, tells whether
// an instance runs, so the leftovers of a crashed one never block the next start. Only
// peers of the same uid are listened to.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::instance {

struct SecondLaunch {
  std::vector<std::string> args;  // its whole command line, program name first
  std::string cwd;                // its working folder
};

// Runs on the guard's listener thread, one launch at a time; callers post to the main
// thread from here. Must not block for long. The listener reads every connected launch
// with a deadline of its own (2 s), so a slow peer never holds up another.
using OnSecond = std::function<void(SecondLaunch launch)>;

// Held by the first instance. Destroying it stops the listener (waiting for a running
// callback), removes the socket and releases the lock.
class Guard {
 public:
  virtual ~Guard() = default;
};

struct Acquired {
  std::unique_ptr<Guard> guard;  // null: another instance runs
  // Set when that instance holds the lock but did not take this launch in time; this
  // process must not run as a second instance either way.
  std::optional<std::string> not_taken;
  bool first() const { return guard != nullptr; }
};

// Takes the guard or hands this process's launch (/proc/self/cmdline, the current working
// folder) to the running instance; a command line longer than the 1 MiB message cap goes
// without its arguments. Fails only when no lock can be taken or tested at all (neither
// folder usable, a lock file cannot be opened): then nobody can tell whether another
// instance runs. Call once, early, from any thread.
Result<Acquired> acquire(std::string_view app_id, OnSecond on_second);

}  // namespace tw::instance
