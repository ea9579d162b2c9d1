#include "platform/linux/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <array>
#include <optional>
#include <cstring>
#include <string_view>
#include <vector>

namespace tw::platform::x11 {
namespace {

GdkDisplay* x11_gdk_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? d : nullptr;
}

bool carries(XkbDescPtr xkb, KeyCode kc, int group, int level, KeySym sym) {
  return group < XkbKeyNumGroups(xkb, kc) && level < XkbKeyGroupWidth(xkb, kc, group) &&
         XkbKeySymEntry(xkb, kc, level, group) == sym;
}

// The key in `group` that carries `sym`, lower levels first.
KeyCode in_group(XkbDescPtr xkb, int group, KeySym sym) {
  for (int level = 0; level < XkbMaxShiftLevel; ++level)
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
      if (carries(xkb, static_cast<KeyCode>(code), group, level, sym)) return static_cast<KeyCode>(code);
  return 0;
}

bool carries_anywhere(XkbDescPtr xkb, KeyCode kc, KeySym sym) {
  if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
  for (int group = 0; group < XkbNumKbdGroups; ++group)
    for (int level = 0; level < XkbMaxShiftLevel; ++level)
      if (carries(xkb, kc, group, level, sym)) return true;
  return false;
}

// The XKB name of the key that types `sym` on a US keyboard ("AC03" for d), if it is a
// letter or a digit.
std::optional<std::array<char, 4>> us_key_name(KeySym sym) {
  constexpr std::array<std::string_view, 4> ROWS{"AE1234567890", "ADqwertyuiop", "ACasdfghjkl", "ABzxcvbnm"};
  if (sym > 0x7f) return std::nullopt;
  for (auto row : ROWS)
    if (auto at = row.find(static_cast<char>(sym), 2); at != std::string_view::npos) {
      int n = static_cast<int>(at) - 1;
      return std::array<char, 4>{row[0], row[1], static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    }
  return std::nullopt;
}

KeyCode by_us_position(Display* dpy, XkbDescPtr xkb, KeySym sym) {
  auto name = us_key_name(sym);
  if (!name || XkbGetNames(dpy, XkbKeyNamesMask, xkb) != Success || !xkb->names || !xkb->names->keys) return 0;
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
    if (std::memcmp(xkb->names->keys[code].name, name->data(), XkbKeyNameLength) == 0) return static_cast<KeyCode>(code);
  return 0;
}

void add_keys(const XDeviceState* state, KeySet& down) {
  const auto* cls = state->data;
  for (int c = 0; c < state->num_classes; ++c) {
    if (cls->c_class == KeyClass) {
      const auto* keys = reinterpret_cast<const XKeyState*>(cls);
      for (int code = 0; code < 256; ++code)
        if (keys->keys[code / 8] & (1 << (code % 8))) down.set(static_cast<std::size_t>(code));
    }
    cls = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(cls) + cls->length);
  }
}

}  // namespace

bool is_xtest(std::string_view name) {
  constexpr std::string_view suffix = "XTEST keyboard";
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

KeysDown keys_down_by_source(Display* dpy) {
  KeysDown down;
  if (xi2_opcode(dpy) < 0) return down;
  XTrap trap;  // a device may be unplugged between the listing and the query
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
  for (int i = 0; devices && i < count; ++i) {
    if (devices[i].use != XISlaveKeyboard) continue;
    XDevice* dev = XOpenDevice(dpy, static_cast<XID>(devices[i].deviceid));
    if (!dev) continue;
    if (XDeviceState* state = XQueryDeviceState(dpy, dev)) {
      add_keys(state, is_xtest(devices[i].name) ? down.xtest : down.keyboards);
      XFreeDeviceState(state);
    }
    XCloseDevice(dpy, dev);
  }
  if (devices) XIFreeDeviceInfo(devices);
  trap.finish();
  return down;
}

Display* open_own_display(const char* name) {
  Display* dpy = XOpenDisplay(name);
  if (dpy) XSetIOErrorExitHandler(dpy, [](Display*, void*) {}, nullptr);
  return dpy;
}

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

int xi2_opcode(Display* dpy) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return -1;
  // GDK has announced its own XI2 version on this connection; asking again with a lower
  // one may be refused, which changes nothing for us.
  int major = 2, minor = 3;
  XTrap trap;
  Status st = XIQueryVersion(dpy, &major, &minor);
  trap.finish();
  if (st == Success && (major < 2 || (major == 2 && minor < 1))) return -1;
  return opcode;
}

void select_root_xi2(Display* dpy, std::initializer_list<int> types, bool on) {
  Window root = DefaultRootWindow(dpy);
  std::vector<unsigned char> mask(XIMaskLen(XI_LASTEVENT), 0);
  int count = 0;
  if (XIEventMask* masks = XIGetSelectedEvents(dpy, root, &count)) {
    for (int i = 0; i < count; ++i)
      if (masks[i].deviceid == XIAllDevices)
        for (int b = 0; b < masks[i].mask_len && b < static_cast<int>(mask.size()); ++b) mask[b] = masks[i].mask[b];
    XFree(masks);
  }
  for (int type : types) {
    if (on) XISetMask(mask.data(), type);
    else XIClearMask(mask.data(), type);
  }
  XIEventMask em{XIAllDevices, static_cast<int>(mask.size()), mask.data()};
  XISelectEvents(dpy, root, &em, 1);
}

KeyCode keycode_for(Display* dpy, KeySym sym, KeyCode keep) {
  XkbDescPtr xkb = XkbGetMap(dpy, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return XKeysymToKeycode(dpy, sym);
  XkbStateRec state{};
  KeyCode code = keep && carries_anywhere(xkb, keep, sym) ? keep : 0;
  if (!code && XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) code = in_group(xkb, state.group, sym);
  for (int group = 0; !code && group < XkbNumKbdGroups; ++group) code = in_group(xkb, group, sym);
  if (!code) code = by_us_position(dpy, xkb, sym);
  XkbFreeKeyboard(xkb, 0, True);
  return code;
}

}  // namespace tw::platform::x11
