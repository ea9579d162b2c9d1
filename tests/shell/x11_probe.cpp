#include "shell/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace tw::shell::testing {

namespace {

// Windows come and go while the tree is walked: errors on our own connection mean "that
// window is gone", not a reason to end the test (Xlib's default handler exits).
Display* probe_display = nullptr;
XErrorHandler previous_handler = nullptr;

int ignore_own_errors(Display* d, XErrorEvent* e) {
  if (d == probe_display || !previous_handler) return 0;
  return previous_handler(d, e);
}

}  // namespace

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {
  probe_display = display_;
  previous_handler = XSetErrorHandler(ignore_own_errors);
}

XProbe::~XProbe() {
  XSetErrorHandler(previous_handler);
  probe_display = nullptr;
  if (display_) XCloseDisplay(display_);
}

XProbe::Property XProbe::property(unsigned long w, const char* name, long length) {
  Property p;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  Atom atom = XInternAtom(display_, name, False);
  if (XGetWindowProperty(display_, w, atom, 0, length, False, AnyPropertyType, &type, &format, &n, &left, &data) ==
      Success) {
    p.type = type;
    p.format = format;
    p.items = n;
    // 32-bit items come as longs.
    std::size_t bytes = format == 32 ? n * sizeof(long) : n * static_cast<std::size_t>(format / 8);
    if (data) p.data.assign(reinterpret_cast<char*>(data), bytes);
  }
  if (data) XFree(data);
  return p;
}

std::optional<unsigned long> XProbe::cardinal(unsigned long w, const char* name) {
  auto p = property(w, name, 1);
  if (p.items != 1 || p.format != 32) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(p.data.data());
}

std::string XProbe::text_property(unsigned long w, const char* name) {
  auto p = property(w, name, 4096);
  return p.format == 8 ? p.data : "";
}

void XProbe::collect(unsigned long w, pid_t pid, std::vector<unsigned long>& out) {
  if (auto p = cardinal(w, "_NET_WM_PID"); p && static_cast<pid_t>(*p) == pid) out.push_back(w);
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect(children[i], pid, out);
  if (children) XFree(children);
}

std::vector<unsigned long> XProbe::windows_of(pid_t pid) {
  std::vector<unsigned long> out;
  if (!display_) return out;
  XSync(display_, False);
  collect(DefaultRootWindow(display_), pid, out);
  return out;
}

std::optional<unsigned long> XProbe::find(pid_t pid, const std::string& wanted) {
  for (unsigned long w : windows_of(pid)) {
    // Without a tray host the indicator library falls back to an embeddable status icon
    // that carries the application's name; it is not one of the program's windows.
    bool embedded = property(w, "_XEMBED_INFO", 2).type != 0;
    if (!embedded && title(w) == wanted) return w;
  }
  return std::nullopt;
}

std::string XProbe::title(unsigned long w) {
  std::string net = text_property(w, "_NET_WM_NAME");
  return net.empty() ? text_property(w, "WM_NAME") : net;
}

std::string XProbe::wm_class(unsigned long w) {
  std::string raw = text_property(w, "WM_CLASS");
  auto nul = raw.find('\0');
  if (nul == std::string::npos) return raw;
  std::string cls = raw.substr(nul + 1);
  if (!cls.empty() && cls.back() == '\0') cls.pop_back();
  return raw.substr(0, nul) + "/" + cls;
}

bool XProbe::viewable(unsigned long w) {
  XWindowAttributes a;
  XSync(display_, False);
  return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
}

XRect XProbe::geometry(unsigned long w) {
  XWindowAttributes a;
  XSync(display_, False);
  if (!XGetWindowAttributes(display_, w, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

XRect XProbe::screen() {
  return {0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

std::vector<XRect> XProbe::input_rects(unsigned long w) {
  XSync(display_, False);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
  std::vector<XRect> out;
  for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects) XFree(rects);
  return out;
}

unsigned long XProbe::toplevel_at(int x, int y) {
  XSync(display_, False);
  Window root = DefaultRootWindow(display_), child = 0;
  int cx = 0, cy = 0;
  XTranslateCoordinates(display_, root, root, x, y, &cx, &cy, &child);
  return child;
}

unsigned long XProbe::toplevel_of(unsigned long w) {
  Window root_return, parent = 0, *children = nullptr;
  unsigned int n = 0;
  for (;;) {
    if (!XQueryTree(display_, w, &root_return, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root_return) return w;
    w = parent;
  }
}

unsigned long XProbe::active_window() {
  return cardinal(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW").value_or(0);
}

void XProbe::request_close(unsigned long w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // source: a pager or taskbar, as a user's click
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
}

}  // namespace tw::shell::testing
