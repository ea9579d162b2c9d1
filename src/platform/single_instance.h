#pragma once
// The single-instance guard. The first process of a user takes an flock on a lock file
// and listens on a Unix-domain socket beside it, in a private folder (mode 700)
// "$XDG_RUNTIME_DIR/<app_id>" or, when that variable is unset, "<tmp>/<app_id>-<uid>".
// A later process finds the lock held, sends its command line and working folder to the
// first over the socket, and is told to exit. The lock, not the socket file, tells whether
// an instance runs, so the leftovers of a crashed one never block the next start. Only
// peers of the same uid are listened to.

#include <filesystem>
#include <functional>
#include <memory>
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
// thread from here. Must not block for long.
using OnSecond = std::function<void(SecondLaunch launch)>;

// Held by the first instance. Destroying it stops the listener (waiting for a running
// callback), removes the socket and releases the lock.
class Guard {
 public:
  virtual ~Guard() = default;
};

struct Acquired {
  std::unique_ptr<Guard> guard;  // null: another instance runs and has our launch
  bool first() const { return guard != nullptr; }
};

// Takes the guard or hands this process's launch (/proc/self/cmdline, the current working
// folder) to the running instance. Fails when the folder is missing, not private or not
// ours, or the running instance holds the lock but does not take the launch in time.
// Call once, early, from any thread.
Result<Acquired> acquire(std::string_view app_id, OnSecond on_second);

}  // namespace tw::instance
