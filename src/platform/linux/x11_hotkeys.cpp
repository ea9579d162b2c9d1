// Global hotkeys on X11: a passive grab on the root window for every Caps Lock / Num Lock
// combination of each shortcut, key events picked out of GDK's event stream by a filter,
// so the handler runs on the main thread inside GTK's loop.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <array>
#include <vector>

#include "common/format.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_keysyms.h"
#include "platform/system_desktop.h"

namespace tw::platform {
namespace {

// The modifier bit (ShiftMask .. Mod5Mask) that carries `sym` in the current map; 0 if none.
unsigned modifier_mask_of(Display* dpy, KeySym sym) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned mask = 0;
  for (int mod = 0; map && code && mod < 8 && !mask; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == code) mask = 1u << mod;
  if (map) XFreeModifiermap(map);
  return mask;
}

unsigned x_modifiers(Display* dpy, std::uint8_t mods) {
  unsigned super = modifier_mask_of(dpy, XK_Super_L);
  unsigned x = 0;
  if (mods & Ctrl) x |= ControlMask;
  if (mods & Alt) x |= Mod1Mask;
  if (mods & Shift) x |= ShiftMask;
  if (mods & Super) x |= super ? super : Mod4Mask;
  return x;
}

class X11Hotkeys final : public HotkeyLayer {
 public:
  X11Hotkeys() {
    gdk_window_add_filter(nullptr, &X11Hotkeys::filter, this);
    // A held key then repeats presses only, never release+press pairs.
    if (Display* dpy = x11::gdk_xdisplay()) XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  }
  ~X11Hotkeys() override {
    (void)unregister_all();
    gdk_window_remove_filter(nullptr, &X11Hotkeys::filter, this);
  }

  void set_handler(Handler handler) override { handler_ = std::move(handler); }

  Result<void> register_shortcut(const Shortcut& s) override;
  Result<void> unregister_all() override;

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned mods;
    bool down = false;
  };

  static std::array<unsigned, 4> lock_variants(Display* dpy) {
    unsigned num = modifier_mask_of(dpy, XK_Num_Lock);
    return {0u, LockMask, num, LockMask | num};
  }
  static void ungrab(Display* dpy, KeyCode code, unsigned mods) {
    for (unsigned extra : lock_variants(dpy)) XUngrabKey(dpy, code, mods | extra, DefaultRootWindow(dpy));
  }

  static GdkFilterReturn filter(GdkXEvent* xev, GdkEvent*, gpointer self) {
    auto* e = static_cast<XEvent*>(xev);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    return static_cast<X11Hotkeys*>(self)->on_key(e->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }
  bool on_key(const XKeyEvent& key);

  std::vector<Grab> grabs_;
  Handler handler_;
};

Result<void> X11Hotkeys::register_shortcut(const Shortcut& s) {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) return fail("no X display");
  for (const auto& g : grabs_)
    if (g.shortcut == s) return {};
  KeySym sym = keysym_of(s.key);
  KeyCode code = sym ? XKeysymToKeycode(dpy, sym) : 0;
  if (!code) return fail(format("the key {} is not on this keyboard", s.key));
  unsigned mods = x_modifiers(dpy, s.modifiers);
  x11::XTrap trap;
  for (unsigned extra : lock_variants(dpy))
    XGrabKey(dpy, code, mods | extra, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  if (int err = trap.finish()) {
    x11::XTrap cleanup;
    ungrab(dpy, code, mods);
    if (err == BadAccess) return fail(format("{} is already grabbed by another X client", to_string(s)));
    return fail(format("X error {} while grabbing {}", err, to_string(s)));
  }
  grabs_.push_back({s, code, mods});
  return {};
}

Result<void> X11Hotkeys::unregister_all() {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) {
    grabs_.clear();
    return fail("no X display");
  }
  x11::XTrap trap;
  for (const auto& g : grabs_) ungrab(dpy, g.code, g.mods);
  grabs_.clear();
  if (int err = trap.finish()) return fail(format("X error {} while ungrabbing", err));
  return {};
}

bool X11Hotkeys::on_key(const XKeyEvent& key) {
  constexpr unsigned RELEVANT = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  Display* dpy = x11::gdk_xdisplay();
  unsigned ignored = LockMask | (dpy ? modifier_mask_of(dpy, XK_Num_Lock) : 0);
  unsigned mods = key.state & RELEVANT & ~ignored;
  for (auto& g : grabs_) {
    if (g.code != key.keycode) continue;
    bool press = key.type == KeyPress;
    // A release belongs to the press before it, whatever modifiers are still held.
    if (press ? (g.mods != mods) : !g.down) continue;
    bool repeat = press && g.down;
    g.down = press;
    if (!repeat && handler_) {
      Handler handler = handler_;  // the handler may unregister and so free the grab
      Shortcut shortcut = g.shortcut;
      handler(shortcut, press ? ShortcutState::Pressed : ShortcutState::Released);
    }
    return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<HotkeyLayer> make_system_hotkeys() { return std::make_unique<X11Hotkeys>(); }

}  // namespace tw::platform
