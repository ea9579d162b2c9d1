// Global hotkeys on X11: a passive grab on the root window for every Caps Lock / Num Lock
// combination of each shortcut, key events picked out of GDK's event stream by a filter,
// so the handler runs on the main thread inside GTK's loop. The grab only claims the
// press: the keyboard is let go at once and the release is read from XInput2 raw events,
// which arrive whatever window has the focus.
//
// The grabs freeze the keyboard when a press activates them (synchronous mode): keys that
// follow the press, typed by the user or synthesized by us while the main thread is busy,
// wait in the server and go to the focused window once the filter lets the keyboard go,
// instead of reaching us and being lost. While a shortcut's key is held, it is grabbed
// with every part of its modifiers too, so its auto-repeat stays ours after modifiers were
// let go (as they are while text goes in). Nothing here changes a server
// setting: what we hold ends with our connection, however the program ends.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "common/diag.h"
#include "common/format.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_keysyms.h"
#include "platform/linux/x11_hotkeys.h"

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
    if (GdkDisplay* display = gdk_display_get_default()) {
      keymap_ = gdk_keymap_get_for_display(display);
      keys_changed_ = g_signal_connect(keymap_, "keys-changed", G_CALLBACK(&X11Hotkeys::on_keys_changed), this);
    }
    if (Display* dpy = x11::gdk_xdisplay()) {
      // A held key then repeats presses only, never release+press pairs.
      XkbSetDetectableAutoRepeat(dpy, True, nullptr);
      xi_opcode_ = x11::xi2_opcode(dpy);
      if (xi_opcode_ >= 0) x11::select_root_xi2(dpy, {XI_RawKeyRelease}, true);
    }
  }
  ~X11Hotkeys() override {
    if (keys_changed_) g_signal_handler_disconnect(keymap_, keys_changed_);
    (void)unregister_all();
    gdk_window_remove_filter(nullptr, &X11Hotkeys::filter, this);
    Display* dpy = x11::gdk_xdisplay();
    if (!dpy) return;
    x11::XTrap trap;
    if (xi_opcode_ >= 0) x11::select_root_xi2(dpy, {XI_RawKeyRelease}, false);
  }

  void set_handler(Handler handler) override { handler_ = std::move(handler); }

  Result<void> register_shortcut(const Shortcut& s) override;
  Result<void> unregister_all() override;

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned mods;
  };
  // A key pressed as a shortcut and not released yet. Held keys outlive re-registration:
  // the release still ends what the press started.
  struct Held {
    Shortcut shortcut;
    KeyCode code;
    unsigned mods = 0;
    bool hold_grabs = false;  // the key grabbed for the hold with fewer of its modifiers
  };

  static std::array<unsigned, 4> lock_variants(Display* dpy) {
    unsigned num = modifier_mask_of(dpy, XK_Num_Lock);
    return {0u, LockMask, num, LockMask | num};
  }
  static void grab(Display* dpy, KeyCode code, unsigned mods, int keyboard_mode = GrabModeSync) {
    XGrabKey(dpy, code, mods, DefaultRootWindow(dpy), False, GrabModeAsync, keyboard_mode);
  }
  static void ungrab(Display* dpy, KeyCode code, unsigned mods) {
    for (unsigned extra : lock_variants(dpy)) XUngrabKey(dpy, code, mods | extra, DefaultRootWindow(dpy));
  }
  // Every combination of `mods` with some or none of them let go, with the locks.
  template <class F>
  static void for_each_subset(Display* dpy, unsigned mods, F&& f) {
    for (unsigned sub = mods;; sub = (sub - 1) & mods) {
      for (unsigned extra : lock_variants(dpy)) f(sub | extra);
      if (!sub) break;
    }
  }
  // The hold's grabs go, and the key's own grabs are taken again.
  void end_hold_grabs(Display* dpy, const Held& h);

  static GdkFilterReturn filter(GdkXEvent* xev, GdkEvent*, gpointer self) {
    auto* e = static_cast<XEvent*>(xev);
    auto* me = static_cast<X11Hotkeys*>(self);
    if (e->type == KeyPress) return me->on_press(e->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    if (e->type == KeyRelease) return me->on_core_release(e->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    if (e->type == GenericEvent && e->xcookie.extension == me->xi_opcode_ && e->xcookie.evtype == XI_RawKeyRelease) {
      if (const auto* raw = static_cast<const XIRawEvent*>(e->xcookie.data)) me->on_raw_release(*raw);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
  // A new keymap (another layout, a layout's variant): each shortcut goes to the key that
  // now carries its symbol.
  static void on_keys_changed(GdkKeymap*, gpointer self) { static_cast<X11Hotkeys*>(self)->follow_keymap(); }
  void follow_keymap();
  bool on_press(const XKeyEvent& key);
  bool on_core_release(const XKeyEvent& key);
  void on_raw_release(const XIRawEvent& raw);
  void released(std::vector<Held>::iterator it);
  std::vector<Held>::iterator held(unsigned code) {
    return std::ranges::find_if(held_, [&](const Held& h) { return h.code == code; });
  }
  void notify(const Shortcut& shortcut, ShortcutState state) {
    Handler handler = handler_;  // the handler may re-register and so change the lists
    if (handler) handler(shortcut, state);
  }

  std::vector<Grab> grabs_;
  std::vector<Held> held_;
  Handler handler_;
  int xi_opcode_ = -1;
  GdkKeymap* keymap_ = nullptr;
  gulong keys_changed_ = 0;
};

Result<void> X11Hotkeys::register_shortcut(const Shortcut& s) {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) return fail("no X display");
  for (const auto& g : grabs_)
    if (g.shortcut == s) return {};
  KeySym sym = keysym_of(s.key);
  KeyCode code = sym ? x11::keycode_for(dpy, sym) : 0;
  if (!code) return fail(format("the key {} is not on this keyboard", s.key));
  unsigned mods = x_modifiers(dpy, s.modifiers);
  x11::XTrap trap;
  for (unsigned extra : lock_variants(dpy)) grab(dpy, code, mods | extra);
  if (int err = trap.finish()) {
    x11::XTrap cleanup;
    ungrab(dpy, code, mods);
    if (err == BadAccess) return fail(format("{} is already grabbed by another X client", to_string(s)));
    return fail(format("X error {} while grabbing {}", err, to_string(s)));
  }
  grabs_.push_back({s, code, mods});
  return {};
}

void X11Hotkeys::follow_keymap() {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) return;
  // A key that still carries its symbol keeps its shortcut: the synthesizer gives spare
  // keys the symbols of held keys for a while, for one.
  bool moved = std::ranges::any_of(grabs_, [&](const Grab& g) {
    return x11::keycode_for(dpy, keysym_of(g.shortcut.key), g.code) != g.code;
  });
  if (!moved) return;
  std::vector<Shortcut> shortcuts;
  for (const auto& g : grabs_) shortcuts.push_back(g.shortcut);
  (void)unregister_all();
  for (const auto& s : shortcuts)
    if (auto r = register_shortcut(s); !r) diag(format("hotkey {} lost with the new keymap: {}", to_string(s), r.error()));
}

// Held keys stay held (their releases still count) but lose their extra grabs too, so
// that nothing of ours is grabbed afterwards.
Result<void> X11Hotkeys::unregister_all() {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) {
    grabs_.clear();
    return fail("no X display");
  }
  x11::XTrap trap;
  for (const auto& g : grabs_) ungrab(dpy, g.code, g.mods);
  for (auto& h : held_)
    if (std::exchange(h.hold_grabs, false))
      for_each_subset(dpy, h.mods, [&](unsigned m) { XUngrabKey(dpy, h.code, m, DefaultRootWindow(dpy)); });
  grabs_.clear();
  if (int err = trap.finish()) return fail(format("X error {} while ungrabbing", err));
  return {};
}

// A press of a key that is already held is its auto-repeat, or the same key pressed again
// after a modifier changed: it belongs to the first press, whatever modifiers it carries.
bool X11Hotkeys::on_press(const XKeyEvent& key) {
  constexpr unsigned RELEVANT = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) return false;
  auto code = static_cast<KeyCode>(key.keycode);
  bool is_held = held(code) != held_.end();
  unsigned mods = key.state & RELEVANT & ~(LockMask | modifier_mask_of(dpy, XK_Num_Lock));
  auto grab_of = std::ranges::find_if(grabs_, [&](const Grab& g) { return g.code == code && g.mods == mods; });
  bool ours = is_held || grab_of != grabs_.end();
  // A press on the root window of a key we grab activated one of our grabs, which froze the
  // keyboard: let it go whatever the press turns out to be (a shortcut unregistered since).
  bool grabbed_press = key.window == DefaultRootWindow(dpy) &&
                       (ours || std::ranges::any_of(grabs_, [&](const Grab& g) { return g.code == code; }));
  if (!grabbed_press && !ours) return false;
  x11::XTrap trap;
  if (xi_opcode_ >= 0) {
    // Keep the keyboard free while the key is held, so that text we paste or type reaches
    // the focused window; the release is then seen as a raw event.
    XUngrabKeyboard(dpy, CurrentTime);
  } else {
    // The grab stays to the release, which comes to us; only the freeze ends.
    XAllowEvents(dpy, AsyncKeyboard, CurrentTime);
  }
  if (!ours) {
    XFlush(dpy);
    return false;
  }
  if (!is_held) {
    held_.push_back({grab_of->shortcut, code, mods});
    if (xi_opcode_ >= 0) {
      // Its repeats, with its modifiers let go one by one (as the user or the text going
      // in does), take the keyboard again and come to us. Without freezing it: the raw
      // release is not held back by a freeze, so a repeat queued behind it would be played
      // after these grabs have gone, into the focused window. (The key repeats only while
      // no other key is pressed, so no typing goes on then.) A combination another client
      // holds is refused (BadAccess) and does without.
      x11::XTrap hold;
      for_each_subset(dpy, mods, [&](unsigned m) { grab(dpy, code, m, GrabModeAsync); });
      (void)hold.finish();
      held_.back().hold_grabs = true;
    }
  }
  XFlush(dpy);
  if (!is_held) notify(held_.back().shortcut, ShortcutState::Pressed);
  return true;
}

void X11Hotkeys::end_hold_grabs(Display* dpy, const Held& h) {
  x11::XTrap trap;
  for_each_subset(dpy, h.mods, [&](unsigned m) { XUngrabKey(dpy, h.code, m, DefaultRootWindow(dpy)); });
  for (const auto& g : grabs_)
    if (g.code == h.code)
      for (unsigned extra : lock_variants(dpy)) grab(dpy, h.code, g.mods | extra);
}

bool X11Hotkeys::on_core_release(const XKeyEvent& key) {
  auto it = held(key.keycode);
  if (it == held_.end()) return false;
  if (xi_opcode_ < 0) released(it);
  return true;
}

void X11Hotkeys::on_raw_release(const XIRawEvent& raw) {
  if (raw.deviceid != raw.sourceid) return;  // the master's copy of a slave's event
  if (auto it = held(static_cast<unsigned>(raw.detail)); it != held_.end()) released(it);
}

void X11Hotkeys::released(std::vector<Held>::iterator it) {
  Held h = *it;
  held_.erase(it);
  if (h.hold_grabs)
    if (Display* dpy = x11::gdk_xdisplay()) end_hold_grabs(dpy, h);
  // Delivered when the shortcut is registered again by now (a re-registration during the
  // hold), not after the shortcuts were suspended.
  if (std::ranges::any_of(grabs_, [&](const Grab& g) { return g.shortcut == h.shortcut; }))
    notify(h.shortcut, ShortcutState::Released);
}

}  // namespace

std::unique_ptr<HotkeyLayer> make_x11_hotkeys() { return std::make_unique<X11Hotkeys>(); }

}  // namespace tw::platform
