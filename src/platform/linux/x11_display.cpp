#include "platform/linux/x11_display.h"

#include <gdk/gdkx.h>

namespace tw::platform::x11 {
namespace {

GdkDisplay* x11_gdk_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? d : nullptr;
}

}  // namespace

Display* gdk_xdisplay() {
  GdkDisplay* d = x11_gdk_display();
  return d ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

XTrap::XTrap() {
  if (GdkDisplay* d = x11_gdk_display()) gdk_x11_display_error_trap_push(d);
  else open_ = false;
}

XTrap::~XTrap() { finish(); }

int XTrap::finish() {
  if (!open_) return 0;
  open_ = false;
  return gdk_x11_display_error_trap_pop(x11_gdk_display());
}

}  // namespace tw::platform::x11
