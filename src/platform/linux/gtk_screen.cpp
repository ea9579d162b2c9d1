#include "platform/linux/gtk_screen.h"

#include <gdk/gdk.h>

namespace tw::platform::gtk {
namespace {

GdkMonitor* primary(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

std::optional<Monitor> primary_monitor_now() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? primary(display) : nullptr;
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{{area.x * scale, area.y * scale, area.width * scale, area.height * scale}, double(scale)};
}

std::optional<PointerPosition> pointer_now() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // GDK scales every window and device coordinate alike on X11.
  GdkMonitor* monitor = primary(display);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PointerPosition{x * scale, y * scale};
}

}  // namespace tw::platform::gtk
