#include "screens/capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <cstring>
#include <memory>

#include "common/format.h"

namespace tw::screens {
namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// Cairo's ARGB32 and RGB24 are the X server's 32-bit ZPixmap layout on this machine's byte
// order; rows are copied because the strides may differ.
Result<void> write_png(XImage* image, int depth, const std::filesystem::path& png) {
  if (image->bits_per_pixel != 32) return fail(format("unexpected {} bits per pixel", image->bits_per_pixel));
  const cairo_format_t fmt = depth == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  cairo_surface_t* surface = cairo_image_surface_create(fmt, image->width, image->height);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image->height; ++y)
    std::memcpy(out + y * stride, image->data + y * image->bytes_per_line, std::size_t(image->width) * 4);
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return fail(format("cannot write {}: {}", png.string(), cairo_status_to_string(status)));
  return {};
}

GtkWindow* find_toplevel(std::string_view title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(it->data));
    // The tray's status-icon fallback is an embedded toplevel of the same title.
    if (t && title == t && gdk && GDK_IS_X11_WINDOW(gdk) && !GTK_IS_PLUG(it->data)) found = GTK_WINDOW(it->data);
  }
  g_list_free(all);
  return found;
}

}  // namespace

unsigned long toplevel_xid(std::string_view title) {
  GtkWindow* window = find_toplevel(title);
  return window ? gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))) : 0;
}

bool resize_toplevel(std::string_view title, int width, int height) {
  GtkWindow* window = find_toplevel(title);
  if (window) gtk_window_resize(window, width, height);
  return window != nullptr;
}

Result<Capture> capture_window(unsigned long xid, const std::filesystem::path& png) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return fail("cannot open the display");
  auto* previous = XSetErrorHandler(ignore_x_error);
  XWindowAttributes attrs{};
  XImage* image = nullptr;
  int x = 0, y = 0;
  ::Window child = 0;
  if (XGetWindowAttributes(display.get(), xid, &attrs) && attrs.map_state == IsViewable) {
    XTranslateCoordinates(display.get(), xid, attrs.root, 0, 0, &x, &y, &child);
    image = XGetImage(display.get(), xid, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  }
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  // The server reads only windows that are shown and lie wholly on the screen.
  if (!image)
    return fail(format("window {:#x} cannot be read (map state {}, {}x{} at {},{})", xid, attrs.map_state, attrs.width,
                       attrs.height, x, y));
  auto written = write_png(image, attrs.depth, png);
  Capture capture{image->width, image->height, attrs.depth};
  XDestroyImage(image);
  if (!written) return fail(written.error());
  return capture;
}

}  // namespace tw::screens
