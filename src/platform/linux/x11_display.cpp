#include "platform/linux/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <string_view>
#include <vector>

namespace tw::platform::x11 {
namespace {

GdkDisplay* x11_gdk_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? d : nullptr;
}

bool is_xtest(std::string_view name) {
  constexpr std::string_view suffix = "XTEST keyboard";
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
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

bool key_repeats(Display* dpy, KeyCode code) {
  XKeyboardState state;
  XGetKeyboardControl(dpy, &state);
  return state.global_auto_repeat == AutoRepeatModeOn && (state.auto_repeats[code / 8] & (1 << (code % 8)));
}

void set_key_repeat(Display* dpy, KeyCode code, bool on) {
  XkbDescPtr xkb = XkbGetMap(dpy, 0, XkbUseCoreKbd);
  if (!xkb) return;
  if (XkbGetControls(dpy, XkbPerKeyRepeatMask, xkb) == Success) {
    unsigned char& bits = xkb->ctrls->per_key_repeat[code / 8];
    bits = on ? (bits | (1 << (code % 8))) : (bits & ~(1 << (code % 8)));
    XkbSetControls(dpy, XkbPerKeyRepeatMask, xkb);
  }
  XkbFreeKeyboard(xkb, 0, True);
}


}  // namespace tw::platform::x11
