// The desktop services over GDK's X connection: the active window's class, the
// permission reads, and the factory that puts the clipboard and synthesizer with them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_leftovers.h"
#include "platform/linux/x11_services.h"
#include "platform/linux/x11_desktop_services.h"

namespace tw::platform {
namespace {

std::optional<Window> active_window(Display* dpy) {
  Atom prop = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1, False, XA_WINDOW, &type, &format, &count,
                              &after, &data);
  std::optional<Window> win;
  if (rc == Success && type == XA_WINDOW && format == 32 && count == 1) {
    Window w = *reinterpret_cast<Window*>(data);  // Xlib hands 32-bit items back as longs
    if (w != None) win = w;
  }
  if (data) XFree(data);
  return win;
}

class X11DesktopServices final : public DesktopServices {
 public:
  explicit X11DesktopServices(std::optional<std::string> display_name) : display_name_(std::move(display_name)) {}

  Result<std::unique_ptr<ClipboardLayer>> open_clipboard() override { return open_gtk_clipboard(terminal_in_front()); }
  Result<std::unique_ptr<InputSynth>> open_input_synth() override { return open_xtest_synth(); }
  std::optional<std::string> frontmost_app_id() override { return active_window_class(); }

  // Off the main thread GDK's connection may not be used, so this opens its own. The
  // microphone has no gate on X11: it is granted whatever the display does (a full
  // client table must not send the user to Privacy).
  PermissionReads read_permissions() override {
    PermissionReads reads{.mic = true};
    Display* dpy = x11::open_own_display(display_name_ ? display_name_->c_str() : nullptr);
    if (!dpy) return reads;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    reads.accessibility = XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor) != 0;
    reads.input_monitoring = true;
    XCloseDisplay(dpy);
    return reads;
  }

 private:
  std::optional<std::string> display_name_;  // GDK's display, else $DISPLAY
};

}  // namespace

std::optional<std::string> active_window_class() {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) return std::nullopt;
  x11::XTrap trap;  // the window may be gone by the time we ask it
  auto win = active_window(dpy);
  XClassHint hint{nullptr, nullptr};
  std::optional<std::string> cls;
  if (win && XGetClassHint(dpy, *win, &hint)) {
    if (hint.res_class && *hint.res_class) cls = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (trap.finish()) return std::nullopt;
  return cls;
}

bool is_terminal_class(std::string_view window_class) {
  // The class parts of WM_CLASS of the common X11 terminals (VTE ones, rxvt, kitty,
  // Alacritty, st, Konsole, ...); each pastes PRIMARY with Shift+Insert.
  static constexpr std::string_view terminals[] = {
      "xterm", "uxterm", "lxterminal", "xfce4-terminal", "gnome-terminal", "gnome-terminal-server", "tilix",
      "terminator", "mate-terminal", "urxvt", "rxvt", "kitty", "alacritty", "st", "st-256color", "konsole",
      "qterminal", "terminology", "sakura", "guake", "tilda", "roxterm", "eterm", "aterm", "wezterm",
      "org.wezfurlong.wezterm", "kgx", "deepin-terminal", "io.elementary.terminal", "cool-retro-term", "foot",
  };
  return std::ranges::any_of(terminals, [&](std::string_view t) {
    return t.size() == window_class.size() &&
           std::ranges::equal(t, window_class, [](char a, char b) { return a == g_ascii_tolower(b); });
  });
}

bool terminal_in_front() {
  auto cls = active_window_class();
  return cls && is_terminal_class(*cls);
}

std::unique_ptr<DesktopServices> make_x11_desktop_services() {
  std::optional<std::string> name;
  if (GdkDisplay* d = gdk_display_get_default()) name = gdk_display_get_name(d);
  if (Display* dpy = x11::gdk_xdisplay()) {
    x11::XTrap trap;  // a keycode of the record may be outside this server's range
    x11::repair_leftovers(dpy);
  }
  return std::make_unique<X11DesktopServices>(std::move(name));
}

}  // namespace tw::platform
