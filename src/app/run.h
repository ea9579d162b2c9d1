#pragma once
// The process: start-up on the desktop layer, the event loop, and the end of the process.
//
// src/app holds two namespaces:
// - tw::run, the process and its wiring: start-up (run), the setup step, the exit path,
//   every handler the desktop and the services call (window events, tray items, page
//   loads, second launches, hotkeys), the hub's show, and the IPC dispatcher with its
//   command table and the binding of the table to the bodies (commands_app.h).
// - tw::app, the application itself: its fixed context (app_context.h), the AppHandle over
//   the desktop (application.h), the readers of command arguments and the command bodies,
//   one file per subject (settings, models, hotkeys, listening, Ollama, permissions,
//   re-injection), and the staging of the shipped model.
// tw::run builds on tw::app; of tw::run, tw::app uses only sync_autostart (a settings
// change applies launch at login as setup does).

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
