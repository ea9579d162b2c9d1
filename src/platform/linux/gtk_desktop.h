#pragma once
// The Linux desktop layer: GTK 3 main loop, WebKitGTK 4.1 webviews serving the carried pages
// under tw://localhost/, the IPC transport of the pages, and an ayatana-appindicator tray.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/desktop.h"

namespace tw::platform {

// Main thread, after gtk_init. The thread that calls this is the desktop's main thread; the
// desktop is destroyed there too. `assets` answers the tw://localhost/ requests on the main
// thread.
std::unique_ptr<Desktop> make_gtk_desktop(AssetSource assets, Desktop::Handlers handlers);

// For tests only: the application never calls these.
namespace testing {

// Runs `script` in the page of the window `label`; `done` (main thread) gets the script's
// value as JSON text, or the failure. `desktop` must come from make_gtk_desktop.
void run_script(Desktop& desktop, std::string_view label, std::string script,
                std::function<void(Result<std::string>)> done);

// Loads `uri` into the window `label`, although it is not of the application's origin (to
// show that pages of other origins get no hearing). Main thread.
Result<void> load_foreign_uri(Desktop& desktop, std::string_view label, std::string uri);

}  // namespace testing
}  // namespace tw::platform
