#pragma once
// Factories of the X11/GTK desktop backends. Both use GDK's default display, so the
// caller must have initialised GTK (gtk_init) on the main thread first; without a display
// every service reports that there is none.

#include <memory>

#include "platform/desktop_services.h"
#include "platform/hotkeys.h"

namespace tw::platform {

// Clipboard (GTK, CLIPBOARD selection), keyboard synthesis (XTest), frontmost window
// (_NET_ACTIVE_WINDOW and WM_CLASS) and the permission reads. Main thread.
std::unique_ptr<DesktopServices> make_system_desktop();

// Global hotkeys grabbed on the root window, events through a GDK filter on the main
// thread. Main thread; every call of the layer on the main thread too.
std::unique_ptr<HotkeyLayer> make_system_hotkeys();

}  // namespace tw::platform
