#pragma once
// The process: start-up on the desktop layer, the event loop, and the end of the process.

#include <functional>
#include <vector>

#include "platform/desktop.h"

namespace tw::run {

// What a test program adds to the real start-up; the application itself uses none of it.
struct RunOptions {
  // Created after the application's own windows, hidden like them.
  std::vector<platform::WindowSpec> extra_windows;
  // Main thread, once setup has finished and "ready" has been printed.
  std::function<void(platform::Desktop&)> on_ready;
};

// Loads the settings, installs the services (launch at login, the single-instance guard,
// the hotkey layer), builds the application context on an 8 MiB thread, creates the two
// windows and runs the event loop with the setup step, the handlers and the exit handler.
// Never returns: the process ends with the loop's status (0 for the tray's quit, SIGTERM
// or SIGINT), 0 for a second launch handed to the running instance, 1 without a display
// or when setup fails, 101 when the context or the application cannot be built.
[[noreturn]] void run();
[[noreturn]] void run(const RunOptions& options);

}  // namespace tw::run
