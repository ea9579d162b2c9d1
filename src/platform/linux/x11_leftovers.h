#pragma once
// What keyboard synthesis changes on the X server while it works (spare keycodes given
// symbols, Caps Lock and a locked layout group taken off, modifier keys pressed on the XTEST
// device for the user), written down in a small file before each change and struck off once
// it is undone. A run that ends without undoing its changes (killed, crashed) leaves the
// file behind, and the next start puts the server back from it: nothing we change outlives
// us. The file is per user and display: $XDG_RUNTIME_DIR/tavlo-whisper-keyboard-<display>
// (else in the temporary folder with the user id in its name).
//
// Threads: main thread.

#include <X11/Xlib.h>

#include <utility>
#include <vector>

namespace tw::platform::x11 {

class Leftovers {
 public:
  static Leftovers& get();
  ~Leftovers();  // at exit: undoes what is still written down, on a connection of its own
  Leftovers(const Leftovers&) = delete;

  // Before spare keycodes' rows are written: the rows' symbols.
  void spare_rows(Display* dpy, const std::vector<std::pair<KeyCode, std::vector<KeySym>>>& rows);
  // Once every spare row written is empty again.
  void spares_cleared(Display* dpy);
  // Before the locks are taken off: what to put back.
  void locks_taken_off(Display* dpy, bool caps_locked, int locked_group);
  void locks_put_back(Display* dpy);
  // A key pressed on the XTEST device for the user, and let go there again.
  void pressed_for_user(Display* dpy, KeyCode code);
  void let_go_for_user(Display* dpy, KeyCode code);

 private:
  Leftovers() = default;
  struct State;
  State& state(Display* dpy);
  void write(Display* dpy);
  State* state_ = nullptr;
};

// Undoes what a run that has ended wrote down and did not undo: spare rows that still hold
// only its symbols are emptied, locks it took off are put back unless they were changed
// since, keys it pressed for the user are let go on the XTEST device unless a keyboard holds
// them. A record of a process still running is left alone. Called once at start.
void repair_leftovers(Display* dpy);

}  // namespace tw::platform::x11
