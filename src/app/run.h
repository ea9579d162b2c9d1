#pragma once
// The process: start-up on the desktop layer, the event loop, and the end of the process.

namespace tw::run {

// Loads the settings, installs the services (launch at login, the single-instance guard,
// the hotkey layer), builds the application context on an 8 MiB thread, creates the two
// windows and runs the event loop with the setup step, the handlers and the exit handler.
// Never returns: the process ends with the loop's status (0 for the tray's quit, SIGTERM
// or SIGINT), 0 for a second launch handed to the running instance, 1 without a display
// or when setup fails, 101 when the context or the application cannot be built.
[[noreturn]] void run();

}  // namespace tw::run
