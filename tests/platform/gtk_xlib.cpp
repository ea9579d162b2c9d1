// Xlib reads of the test's own windows, through GDK's connection to the display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include "platform/gtk_support.h"

namespace tw::testing {
namespace {

Display* dpy() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The property as a list of 32-bit items (atoms, cardinals), empty when absent.
std::vector<long> property(XWindow xid, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(dpy(), xid, XInternAtom(dpy(), name, False), 0, 64, False, type, &actual, &format, &count,
                         &rest, &data) == Success &&
      data && format == 32) {
    auto* longs = reinterpret_cast<long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace

XWindow xid_of(const std::string& title) {
  XWindow found = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (t && title == t && gdk) found = gdk_x11_window_get_xid(gdk);
  }
  g_list_free(all);
  return found;
}

std::pair<std::string, std::string> wm_class(XWindow xid) {
  XClassHint hint{};
  std::pair<std::string, std::string> names;
  if (XGetClassHint(dpy(), xid, &hint)) names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return names;
}

std::set<std::string> net_wm_state(XWindow xid) {
  std::set<std::string> names;
  for (long atom : property(xid, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(dpy(), static_cast<Atom>(atom));
    if (name) names.insert(name);
    XFree(name);
  }
  return names;
}

std::optional<unsigned long> net_wm_desktop(XWindow xid) {
  auto items = property(xid, "_NET_WM_DESKTOP", XA_CARDINAL);
  if (items.empty()) return std::nullopt;
  return static_cast<unsigned long>(items[0]) & 0xFFFFFFFFul;
}

bool is_mapped(XWindow xid) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy(), xid, &a) && a.map_state == IsViewable;
}

int visual_depth(XWindow xid) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy(), xid, &a) ? a.depth : 0;
}

bool override_redirect(XWindow xid) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy(), xid, &a) && a.override_redirect;
}

std::optional<long> motif_decorations(XWindow xid) {
  Atom motif = XInternAtom(dpy(), "_MOTIF_WM_HINTS", False);
  auto hints = property(xid, "_MOTIF_WM_HINTS", motif);
  // flags, functions, decorations, ...; bit 1 of flags says the decorations are set.
  if (hints.size() < 3 || !(hints[0] & 2)) return std::nullopt;
  return hints[2];
}

std::optional<std::pair<int, int>> min_size_hint(XWindow xid) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(dpy(), xid, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

std::pair<int, int> root_position(XWindow xid) {
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(dpy(), xid, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child);
  return {x, y};
}

int input_rect_count(XWindow xid) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy(), xid, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

void request_close(XWindow xid) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy(), xid, False, NoEventMask, &e);
  XFlush(dpy());
}

void warp_pointer(int x, int y) {
  XWarpPointer(dpy(), None, DefaultRootWindow(dpy()), 0, 0, 0, 0, x, y);
  XSync(dpy(), False);
}

std::pair<int, int> display_size() { return {DisplayWidth(dpy(), DefaultScreen(dpy())), DisplayHeight(dpy(), DefaultScreen(dpy()))}; }

int gdk_scale() {
  const char* s = g_getenv("GDK_SCALE");
  int scale = s ? atoi(s) : 1;
  return scale > 0 ? scale : 1;
}

}  // namespace tw::testing
