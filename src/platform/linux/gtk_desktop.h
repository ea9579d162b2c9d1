#pragma once
// The Linux desktop layer: GTK 3 main loop, WebKitGTK 4.1 webviews serving the carried pages
// under tw://localhost/, the IPC transport of the pages, and an ayatana-appindicator tray.

#include <memory>
#include <string_view>

#include "platform/desktop.h"

namespace tw::platform {

// Main thread, after gtk_init. The thread that calls this is the desktop's main thread; the
// desktop is destroyed there too. `assets` answers the tw://localhost/ requests on the main
// thread.
std::unique_ptr<Desktop> make_gtk_desktop(AssetSource assets, Desktop::Handlers handlers);

namespace gtk {
class PageView;

// The page of the window `label` of a desktop that make_gtk_desktop made; null when it has
// no such window. Main thread. The application has no use for it: it is the way in for the
// test hooks (tests/platform/gtk_hooks.h).
PageView* page_of(Desktop& desktop, std::string_view label);
}  // namespace gtk

}  // namespace tw::platform
