#pragma once
// Factory of the X11/GTK desktop services. They use GDK's default display, so the caller
// must have initialised GTK (gtk_init) on the main thread first; without a display every
// service reports that there is none.

#include <memory>

#include "platform/desktop_services.h"

namespace tw::platform {

// Clipboard (GTK, CLIPBOARD selection), keyboard synthesis (XTest), frontmost window
// (_NET_ACTIVE_WINDOW and WM_CLASS) and the permission reads. Main thread.
std::unique_ptr<DesktopServices> make_x11_desktop_services();

}  // namespace tw::platform
