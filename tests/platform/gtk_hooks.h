#pragma once
// Test hooks into the GTK desktop layer: scripts run in a window's page and pages loaded from
// other origins. The application never links them.

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/desktop.h"

namespace tw::platform::testing {

// Runs `script` in the page of the window `label`; `done` (main thread) gets the script's
// value as JSON text, or the failure. `desktop` must come from make_gtk_desktop.
void run_script(Desktop& desktop, std::string_view label, std::string script,
                std::function<void(Result<std::string>)> done);

// Loads `uri` into the window `label`, although it is not of the application's origin (to
// show that pages of other origins get no hearing). Main thread.
Result<void> load_foreign_uri(Desktop& desktop, std::string_view label, std::string uri);

}  // namespace tw::platform::testing
