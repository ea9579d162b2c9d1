#pragma once
// Factory of the X11 hotkey layer. It uses GDK's default display, so the caller must have
// initialised GTK (gtk_init) on the main thread first.

#include <memory>

#include "platform/hotkeys.h"

namespace tw::platform {

// Global hotkeys grabbed on the root window, events through a GDK filter on the main
// thread. Main thread; every call of the layer on the main thread too.
std::unique_ptr<HotkeyLayer> make_x11_hotkeys();

}  // namespace tw::platform
