#pragma once
// GDK's X connection for the desktop backends, a scope that traps X errors on it, and the
// keyboard requests the hotkey layer and the synthesizer share. GDK treats an untrapped X
// error on its connection as fatal, so every request that can fail (a grab another client
// holds, a window that has gone) runs inside an XTrap.

#include <X11/Xlib.h>

#include <bitset>
#include <initializer_list>
#include <string_view>

namespace tw::platform::x11 {

// The Xlib display behind GDK's default display; null when GTK has no X11 display.
// Main thread.
Display* gdk_xdisplay();

class XTrap {
 public:
  XTrap();
  ~XTrap();
  XTrap(const XTrap&) = delete;
  XTrap& operator=(const XTrap&) = delete;
  // Waits for the server's answer to everything sent so far and gives the first error
  // code seen inside the scope (0 for none); the trap is then over.
  int finish();

 private:
  bool open_ = true;
};

// A connection of the caller's own (not GDK's), for threads that may not use GDK's. Losing
// the display makes its calls fail instead of ending the process: only the main thread's
// loss of GDK's connection ends the program, through its exit path. Null when it cannot
// be opened.
Display* open_own_display(const char* name);

// The XInput extension's major opcode when the server speaks XI 2.1 or later (raw events
// reach the root window whatever grab is active), else -1.
int xi2_opcode(Display* dpy);

// Adds (or removes) XI2 event types to this client's selection on the root window for all
// devices, keeping what GDK itself selected there.
void select_root_xi2(Display* dpy, std::initializer_list<int> types, bool on);

// The key that a shortcut or a chord with `sym` is pressed with, as desktops match them:
// the key carrying `sym` in the active group of the keymap, else in the first group that
// has it; a letter or digit that no group has (a keyboard with no Latin layout) is the key
// at its place on a US keyboard. `keep`, when it carries `sym` in some group, is kept.
// Read from the server each time; 0 when there is none.
KeyCode keycode_for(Display* dpy, KeySym sym, KeyCode keep = 0);

// Keys down, as the server keeps them now, on the keyboards the user types on (every slave
// keyboard but the XTEST ones, where synthesized keys come from) and on the XTEST keyboards
// (held by us or by another program that synthesizes).
using KeySet = std::bitset<256>;
struct KeysDown {
  KeySet keyboards;
  KeySet xtest;
};
KeysDown keys_down_by_source(Display* dpy);
// Whether a slave keyboard of this name is an XTEST one.
bool is_xtest(std::string_view device_name);

}  // namespace tw::platform::x11
