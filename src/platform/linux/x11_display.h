#pragma once
// GDK's X connection for the desktop backends, and a scope that traps X errors on it.
// GDK treats an untrapped X error on its connection as fatal, so every request that can
// fail (a grab another client holds, a window that has gone) runs inside an XTrap.

#include <X11/Xlib.h>

namespace tw::platform::x11 {

// The Xlib display behind GDK's default display; null when GTK has no X11 display.
// Main thread.
Display* gdk_xdisplay();

class XTrap {
 public:
  XTrap();
  ~XTrap();
  XTrap(const XTrap&) = delete;
  XTrap& operator=(const XTrap&) = delete;
  // Waits for the server's answer to everything sent so far and gives the first error
  // code seen inside the scope (0 for none); the trap is then over.
  int finish();

 private:
  bool open_ = true;
};

}  // namespace tw::platform::x11
