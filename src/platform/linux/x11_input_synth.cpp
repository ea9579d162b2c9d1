// Keyboard synthesis over XTest on GDK's connection.
//
// The keys arrive as typed, whatever the user holds: held modifiers are given a moment to be
// let go (people let go of a chord 20-200 ms after its key), then released for the
// keystrokes; Caps Lock and a locked layout group are undone for the time; a key the user
// holds is never pressed or released (its character goes through a spare keycode), and a
// keyboard grab that a hotkey press has just taken is let go first.
//
// A released modifier is pressed again afterwards only for a keyboard of the user's that
// still holds it, read right before: the server keeps each device's keys, so that is known.
// One held on the XTEST device (xdotool, VNC servers, on-screen keyboards) is not pressed
// again: every XTEST client shares that device, so our release lifted its key there, its own
// release later is dropped as one of a key that is up, and a key we pressed again would stay
// down for good. Such a program loses its modifier for the keys it sends after ours. A key
// pressed again for the user stays down on the XTEST device once the user lets go of it on
// theirs; it is let go there as soon as their release arrives (XInput2 raw events on a
// connection of our own), and at exit.
//
// Characters the keymap lacks are typed through spare keycodes (ones without any symbol),
// two symbols each (plain and with Shift), mapped in rounds: a mapping is only ever added
// to while keys are in flight, because the receiving client reads the keymap lazily, after
// our key events, and must find every symbol it needs. Before a spare keycode is reused or
// restored, the client is given time to read the keys typed with it; GTK's loop keeps
// running meanwhile.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "common/format.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_leftovers.h"
#include "platform/linux/x11_services.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a receiving client gets to read keys before their keycode changes meaning. A
// GTK client on a loaded machine was seen to need more than 250 ms.
constexpr auto SETTLE = 500ms;
// After each round of mapping changes: keys sent right behind a burst of changes were
// found lost (the client read a keymap in the middle of the server's update).
constexpr auto MAP_SETTLE = 5ms;
// Keystrokes, and keycodes remapped, between two turns of GTK's loop: the server answers
// the sync behind each stretch only once it has delivered all of it.
constexpr std::size_t STROKES_PER_TURN = 50;
constexpr std::size_t REMAPS_PER_TURN = 8;
// How long held modifiers are given to be let go before the keys go out.
constexpr auto MODIFIER_WAIT = 300ms;
// The modifiers a chord is compared on; Lock and Num Lock (Mod2) do not change a shortcut.
constexpr unsigned CHORD_MODIFIERS = ShiftMask | ControlMask | Mod1Mask | Mod4Mask | Mod5Mask;

// Runs GTK's loop (nested, inside the job that types) for `d`.
void keep_loop_running(std::chrono::milliseconds d) {
  auto end = Clock::now() + d;
  do {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  } while (Clock::now() < end);
}

x11::KeySet keys_down(Display* dpy) {
  char keys[32];
  XQueryKeymap(dpy, keys);
  x11::KeySet down;
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down.set(static_cast<std::size_t>(code));
  return down;
}

// Modifier keys pressed on the XTEST device again for the user, because a keyboard of theirs
// held them. Each is let go there when the user lets go of it: a connection of our own
// listens for raw key releases (they reach the root window whatever has the focus or a
// grab), and at exit that connection lets go of what is left.
class PressedForUser {
 public:
  static PressedForUser& get() {
    static PressedForUser instance;
    return instance;
  }
  // At exit. The connection is left to the process's end: with nothing to let go of it is
  // not touched, so an exit for a lost display makes no request on a dead connection.
  ~PressedForUser() {
    if (!watch_ || keys_.none()) return;
    for (int code = 0; code < 256; ++code)
      if (keys_.test(static_cast<std::size_t>(code))) XTestFakeKeyEvent(watch_, static_cast<unsigned>(code), False, CurrentTime);
    XSync(watch_, False);
  }
  const x11::KeySet& keys() const { return keys_; }
  void add(Display* dpy, KeyCode code) {
    x11::Leftovers::get().pressed_for_user(dpy, code);
    keys_.set(code);
    if (!watch_) open_watch(dpy);
  }
  void remove(Display* dpy, KeyCode code) {
    if (!keys_.test(code)) return;
    keys_.reset(code);
    x11::Leftovers::get().let_go_for_user(dpy, code);
  }
  // Lets go, on the XTEST device, of the keys no keyboard of the user's holds any more.
  void let_go_of_released(Display* dpy, const x11::KeySet& on_keyboards) {
    for (int code = 0; code < 256; ++code) {
      auto c = static_cast<std::size_t>(code);
      if (keys_.test(c) && !on_keyboards.test(c)) {
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), False, CurrentTime);
        remove(dpy, static_cast<KeyCode>(code));
      }
    }
  }

 private:
  PressedForUser() = default;
  void open_watch(Display* dpy) {
    watch_ = x11::open_own_display(DisplayString(dpy));
    if (!watch_) return;
    int event = 0, error = 0;
    int major = 2, minor = 1;
    if (!XQueryExtension(watch_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(watch_, &major, &minor) != Success) {
      XCloseDisplay(watch_);
      watch_ = nullptr;
      return;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(watch_, XIAllDevices, &count);
    for (int i = 0; devices && i < count; ++i)
      if (x11::is_xtest(devices[i].name)) xtest_ids_.push_back(devices[i].deviceid);
    if (devices) XIFreeDeviceInfo(devices);
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(watch_, DefaultRootWindow(watch_), &em, 1);
    XSync(watch_, False);
    g_unix_fd_add(ConnectionNumber(watch_), G_IO_IN, &PressedForUser::on_events, this);
  }
  static gboolean on_events(gint, GIOCondition, gpointer self) {
    auto* me = static_cast<PressedForUser*>(self);
    while (XPending(me->watch_)) {
      XEvent e;
      XNextEvent(me->watch_, &e);
      if (e.type != GenericEvent || e.xcookie.extension != me->opcode_ || !XGetEventData(me->watch_, &e.xcookie))
        continue;
      const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
      if (e.xcookie.evtype == XI_RawKeyRelease && raw->detail > 0 && raw->detail < 256 &&
          std::ranges::find(me->xtest_ids_, raw->sourceid) == me->xtest_ids_.end() &&
          me->keys_.test(static_cast<std::size_t>(raw->detail))) {
        XTestFakeKeyEvent(me->watch_, static_cast<unsigned>(raw->detail), False, CurrentTime);
        me->remove(me->watch_, static_cast<KeyCode>(raw->detail));
      }
      XFreeEventData(me->watch_, &e.xcookie);
    }
    XFlush(me->watch_);
    return G_SOURCE_CONTINUE;
  }

  x11::KeySet keys_;
  Display* watch_ = nullptr;  // ours: its errors cannot be trapped through GDK, so it asks nothing that may fail
  int opcode_ = -1;
  std::vector<int> xtest_ids_;
};

// Caps Lock and a locked layout group taken off while keys go out, and put back (as written
// down for the next start, should we be killed meanwhile). The server stamps each key event
// with the state of its moment, so they are off only for a stretch of keys in one request
// burst, never across a wait. Read afresh each time: the user may change them between.
class LocksOff {
 public:
  explicit LocksOff(Display* dpy) : dpy_(dpy) {
    XkbStateRec state{};
    if (XkbGetState(dpy_, XkbUseCoreKbd, &state) != Success) return;
    caps_locked_ = state.locked_mods & LockMask;
    locked_group_ = state.locked_group;
    if (!caps_locked_ && !locked_group_) return;
    x11::Leftovers::get().locks_taken_off(dpy_, caps_locked_, locked_group_);
    if (caps_locked_) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
    if (locked_group_) XkbLockGroup(dpy_, XkbUseCoreKbd, 0);
  }
  ~LocksOff() {
    if (!caps_locked_ && !locked_group_) return;
    if (caps_locked_) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
    if (locked_group_) XkbLockGroup(dpy_, XkbUseCoreKbd, static_cast<unsigned>(locked_group_));
    XSync(dpy_, False);
    x11::Leftovers::get().locks_put_back(dpy_);
  }
  LocksOff(const LocksOff&) = delete;

 private:
  Display* dpy_;
  bool caps_locked_ = false;
  int locked_group_ = 0;
};

// The keyboard made neutral for synthesized keys, and put back as the user has it. With
// `locks`, also the locks for its whole life (a chord); typing takes them off per stretch.
class NeutralKeyboard {
 public:
  NeutralKeyboard(Display* dpy, bool locks);
  ~NeutralKeyboard() { restore(); }
  NeutralKeyboard(const NeutralKeyboard&) = delete;
  // Presses again the modifiers a keyboard of the user's still holds, and locks what was
  // locked.
  void restore();
  // Keys down now (after the modifiers were released): keys the user holds.
  const x11::KeySet& busy() const { return busy_; }

 private:
  Display* dpy_;
  std::vector<KeyCode> released_;
  x11::KeySet busy_;
  std::optional<LocksOff> locks_;
  bool restored_ = false;
};

// Held keys that carry a modifier other than a lock: Shift, Control, Mod1..Mod5, without the
// Lock row and the Num Lock key (pressing those again would toggle them).
std::vector<KeyCode> held_modifier_keys(Display* dpy, const x11::KeySet& down) {
  std::vector<KeyCode> out;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return out;
  KeyCode num_lock = XKeysymToKeycode(dpy, XK_Num_Lock);
  for (int mod = 0; mod < 8; ++mod) {
    if (mod == LockMapIndex) continue;
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code && code != num_lock && down.test(code) && std::ranges::find(out, code) == out.end()) out.push_back(code);
    }
  }
  XFreeModifiermap(map);
  return out;
}

// Runs GTK's loop until no modifier is held any more, at most MODIFIER_WAIT. Outside any
// X error trap: the loop must not run inside one.
void wait_for_modifiers_let_go(Display* dpy) {
  auto end = Clock::now() + MODIFIER_WAIT;
  while (!held_modifier_keys(dpy, keys_down(dpy)).empty() && Clock::now() < end) keep_loop_running(5ms);
}

NeutralKeyboard::NeutralKeyboard(Display* dpy, bool locks) : dpy_(dpy) {
  XUngrabKeyboard(dpy_, CurrentTime);
  auto& pressed = PressedForUser::get();
  pressed.let_go_of_released(dpy_, x11::keys_down_by_source(dpy_).keyboards);
  released_ = held_modifier_keys(dpy_, keys_down(dpy_));
  for (KeyCode code : released_) {
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    pressed.remove(dpy_, code);  // up on the XTEST device now
  }
  if (locks) locks_.emplace(dpy_);
  busy_ = keys_down(dpy_);  // after the releases above have been processed
}

void NeutralKeyboard::restore() {
  if (restored_) return;
  restored_ = true;
  auto& pressed = PressedForUser::get();
  auto on_keyboards = x11::keys_down_by_source(dpy_).keyboards;
  for (KeyCode code : released_) {
    if (!on_keyboards.test(code)) continue;  // let go meanwhile, or held on the XTEST device only
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    pressed.add(dpy_, code);
  }
  locks_.reset();
  XSync(dpy_, False);
  // A release that came between the read above and our press: the listener may have seen
  // it before the key was ours, so it is read once more.
  pressed.let_go_of_released(dpy_, x11::keys_down_by_source(dpy_).keyboards);
  XSync(dpy_, False);
}

struct Stroke {
  KeyCode code = 0;
  bool shift = false;
  KeySym spare_sym = NoSymbol;  // set when the symbol needs a spare keycode
};

KeySym keysym_for(gunichar cp) {
  if (cp == '\n' || cp == '\r') return XK_Return;
  if (cp == '\t') return XK_Tab;
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  return 0x01000000 | cp;
}

class XTestSynth final : public InputSynth {
 public:
  explicit XTestSynth(Display* dpy) : dpy_(dpy), shift_(XKeysymToKeycode(dpy, XK_Shift_L)) { read_keymap(); }
  ~XTestSynth() override {
    if (chord_) burst([&] { chord_.reset(); });
    unmap_spares_once_read();  // a chord's V on a spare keycode
  }

  Result<void> key(SynthKey key, KeyDirection direction) override;
  Result<void> type_string(std::string_view text) override { return type_string(text, {}); }
  Result<void> type_string(std::string_view text, const std::function<bool()>& stop) override;

 private:
  void read_keymap();
  Result<std::vector<Stroke>> plan(std::string_view text, const x11::KeySet& busy) const;
  // Gives spare keycodes to the symbols of strokes[from..] that fit (the rows to write go to
  // pending_rows_); gives the index of the first stroke whose symbol did not fit.
  std::size_t map_round(std::vector<Stroke>& strokes, std::size_t from);
  // Runs `send` inside an X error trap that ends before GTK's loop runs again (a trap held
  // across the loop would catch other code's errors); the first error is kept.
  template <class F>
  void burst(F&& send) {
    x11::XTrap trap;
    send();
    if (int err = trap.finish(); err && !error_) error_ = err;
  }
  // Writes pending_rows_ (written down first), letting GTK's loop turn between stretches,
  // and gives the clients a moment to read the new keymap.
  void map_pending_rows();
  void unmap_spares();
  // Once the client had time to read the keys typed with them.
  void unmap_spares_once_read();
  void press(const Stroke& s);
  bool chord_modifiers_in_effect();
  KeyCode spare_key_for(KeySym sym);
  Result<void> chord_key(KeyCode code, KeyDirection direction);

  Display* dpy_;
  KeyCode shift_;
  int min_code_ = 0;
  std::map<KeySym, Stroke> in_keymap_;  // symbols reachable with no modifier or Shift
  std::vector<KeyCode> spares_;
  std::vector<KeyCode> mapped_;  // spares holding symbols of the current text
  std::vector<std::pair<KeyCode, std::vector<KeySym>>> pending_rows_;  // planned by map_round or for a chord
  int per_code_ = 0;
  int error_ = 0;
  std::optional<NeutralKeyboard> chord_;  // between the paste modifier's press and release
  KeyCode modifier_ = 0;                  // the chord's modifier, pressed by us
  bool terminal_ = false;                 // the chord is Shift+Insert
};

Result<void> XTestSynth::key(SynthKey key, KeyDirection direction) {
  const bool begins = key == SynthKey::PasteModifier && direction == KeyDirection::Press;
  if (begins) terminal_ = terminal_in_front();
  KeyCode code = x11::keycode_for(dpy_, key == SynthKey::PasteModifier ? XK_Control_L : XK_v);
  // Terminals paste with Shift+Insert (the text is on PRIMARY too).
  if (terminal_) code = x11::keycode_for(dpy_, key == SynthKey::PasteModifier ? XK_Shift_L : XK_Insert);
  // A keymap without a Latin layout has no V in any group, and windows match the chord by
  // its symbol: V goes on a spare keycode for it.
  else if (key == SynthKey::PasteKey && direction != KeyDirection::Release && !XKeysymToKeycode(dpy_, XK_v))
    code = spare_key_for(XK_v);
  if (!code) return fail(key == SynthKey::PasteModifier ? "the keymap has no Control key" : "the keymap has no V key");
  error_ = 0;
  if (begins) {
    wait_for_modifiers_let_go(dpy_);
    modifier_ = code;
  }
  if (key == SynthKey::PasteKey && direction != KeyDirection::Release && chord_) return chord_key(code, direction);
  burst([&] {
    // The chord reaches the window as exactly Control+V (Shift+Insert): what the user holds
    // is let go for it and pressed again after.
    if (begins) chord_.emplace(dpy_, true);
    if (direction != KeyDirection::Release) XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    if (direction != KeyDirection::Press) XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (key == SynthKey::PasteModifier && direction == KeyDirection::Release) chord_.reset();
  });
  if (error_) return fail(format("X error {} while sending a key", error_));
  return {};
}

// A spare keycode carrying `sym` (and its upper case), written down like every spare row and
// emptied when this synthesizer ends; 0 when the keymap has none spare.
KeyCode XTestSynth::spare_key_for(KeySym sym) {
  if (spares_.empty()) return 0;
  KeyCode code = spares_.front();
  if (std::ranges::find(mapped_, code) != mapped_.end()) return code;
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(sym, &lower, &upper);
  std::vector<KeySym> row(static_cast<std::size_t>(per_code_), NoSymbol);
  row[0] = lower;
  if (per_code_ > 1) row[1] = upper;
  pending_rows_.emplace_back(code, std::move(row));
  mapped_.push_back(code);
  map_pending_rows();
  return code;
}

bool XTestSynth::chord_modifiers_in_effect() {
  XkbStateRec state{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &state) != Success) return false;
  return (state.mods & CHORD_MODIFIERS) == (terminal_ ? ShiftMask : ControlMask);
}

// The chord's key, sent only while exactly the chord's modifier is in effect: a device that
// lets go of Control releases it on the core keyboard whoever pressed it, and the key alone
// would type its letter. Before the key goes out the modifier is pressed again (a few tries);
// after its press, the state it went out with is checked.
Result<void> XTestSynth::chord_key(KeyCode code, KeyDirection direction) {
  bool ready = false;
  for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
    burst([&] { XSync(dpy_, False); });
    if ((ready = chord_modifiers_in_effect())) break;
    burst([&] {
      chord_.reset();
      chord_.emplace(dpy_, true);
      XTestFakeKeyEvent(dpy_, modifier_, False, CurrentTime);  // ours may be down on the XTEST device
      XTestFakeKeyEvent(dpy_, modifier_, True, CurrentTime);
    });
  }
  if (!ready) return fail("the paste modifier was let go by another device before the chord's key");
  bool went_out_whole = false;
  burst([&] {
    // A repeat of a held shortcut key may have taken the keyboard (a grab of ours) before our
    // modifier's press stopped the repeat: let it go, or the key comes to us.
    XUngrabKeyboard(dpy_, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XSync(dpy_, False);
    went_out_whole = chord_modifiers_in_effect();
    if (direction == KeyDirection::Click) XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  });
  if (error_) return fail(format("X error {} while sending a key", error_));
  if (!went_out_whole) return fail("the modifiers changed while the chord went out");
  return {};
}

void XTestSynth::read_keymap() {
  int max_code = 0;
  XDisplayKeycodes(dpy_, &min_code_, &max_code);
  KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min_code_), max_code - min_code_ + 1, &per_code_);
  if (!syms) return;
  for (int code = min_code_; code <= max_code; ++code) {
    const KeySym* row = syms + std::ptrdiff_t(code - min_code_) * per_code_;
    bool empty = true;
    for (int col = 0; col < per_code_; ++col) empty = empty && row[col] == NoSymbol;
    if (empty) spares_.push_back(static_cast<KeyCode>(code));
    for (int col = 0; col < std::min(per_code_, 2); ++col)
      if (row[col] != NoSymbol) in_keymap_.try_emplace(row[col], Stroke{static_cast<KeyCode>(code), col == 1});
  }
  XFree(syms);
}

Result<std::vector<Stroke>> XTestSynth::plan(std::string_view text, const x11::KeySet& busy) const {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return fail("the text is not valid UTF-8");
  std::vector<Stroke> strokes;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
    gunichar cp = g_utf8_get_char(p);
    if (cp == '\r' && p + 1 < end && p[1] == '\n') continue;  // CRLF is one Return
    if (cp < 0x20 && cp != '\n' && cp != '\r' && cp != '\t') continue;
    KeySym sym = keysym_for(cp);
    auto it = in_keymap_.find(sym);
    if (it != in_keymap_.end() && !busy.test(it->second.code) && !(it->second.shift && busy.test(shift_))) {
      strokes.push_back(it->second);
    } else if (spares_.empty()) {
      return fail(format("no spare keycode to type {} with", std::string(p, static_cast<const char*>(g_utf8_next_char(p)))));
    } else {
      strokes.push_back(Stroke{0, false, sym});
    }
  }
  return strokes;
}

std::size_t XTestSynth::map_round(std::vector<Stroke>& strokes, std::size_t from) {
  std::map<KeySym, Stroke> round;
  const std::size_t capacity = spares_.size() * (per_code_ > 1 ? 2 : 1);
  std::size_t i = from;
  for (; i < strokes.size(); ++i) {
    Stroke& s = strokes[i];
    if (s.spare_sym == NoSymbol) continue;
    if (!round.contains(s.spare_sym)) {
      if (round.size() == capacity) break;
      std::size_t n = round.size();
      round.emplace(s.spare_sym, Stroke{spares_[n / (capacity / spares_.size())], capacity > spares_.size() && n % 2 == 1});
    }
    s.code = round.at(s.spare_sym).code;
    s.shift = round.at(s.spare_sym).shift;
  }
  std::map<KeyCode, std::vector<KeySym>> rows;
  for (auto& [sym, at] : round) {
    auto& row = rows.try_emplace(at.code, static_cast<std::size_t>(per_code_), NoSymbol).first->second;
    row[at.shift ? 1 : 0] = sym;
    if (per_code_ > 1 && !at.shift && row[1] == NoSymbol) row[1] = sym;  // until a second symbol comes
  }
  for (auto& [code, row] : rows) {
    pending_rows_.emplace_back(code, std::move(row));
    if (std::ranges::find(mapped_, code) == mapped_.end()) mapped_.push_back(code);
  }
  return i;
}

void XTestSynth::map_pending_rows() {
  x11::Leftovers::get().spare_rows(dpy_, pending_rows_);
  for (std::size_t at = 0; at < pending_rows_.size(); at += REMAPS_PER_TURN) {
    burst([&] {
      for (std::size_t k = at; k < std::min(at + REMAPS_PER_TURN, pending_rows_.size()); ++k)
        XChangeKeyboardMapping(dpy_, pending_rows_[k].first, per_code_, pending_rows_[k].second.data(), 1);
    });
    keep_loop_running(0ms);
  }
  pending_rows_.clear();
  keep_loop_running(MAP_SETTLE);
}

void XTestSynth::unmap_spares_once_read() {
  if (mapped_.empty()) return;
  keep_loop_running(SETTLE);
  unmap_spares();
}

void XTestSynth::unmap_spares() {
  std::vector<KeySym> row(static_cast<std::size_t>(per_code_), NoSymbol);
  for (std::size_t at = 0; at < mapped_.size(); at += REMAPS_PER_TURN) {
    burst([&] {
      for (std::size_t k = at; k < std::min(at + REMAPS_PER_TURN, mapped_.size()); ++k)
        XChangeKeyboardMapping(dpy_, mapped_[k], per_code_, row.data(), 1);
    });
    keep_loop_running(0ms);
  }
  mapped_.clear();
  if (!error_) x11::Leftovers::get().spares_cleared(dpy_);
}

void XTestSynth::press(const Stroke& s) {
  bool shift = s.shift && shift_;
  if (shift) XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, s.code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, s.code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime);
}

Result<void> XTestSynth::type_string(std::string_view text, const std::function<bool()>& stop) {
  error_ = 0;
  wait_for_modifiers_let_go(dpy_);
  std::optional<NeutralKeyboard> keyboard;
  burst([&] { keyboard.emplace(dpy_, false); });
  auto strokes = plan(text, keyboard->busy());
  if (!strokes) {
    burst([&] { keyboard.reset(); });
    return fail(strokes.error());
  }
  std::size_t i = 0;
  auto stopped = [&] { return stop && stop(); };
  while (i < strokes->size() && !stopped()) {
    if (!mapped_.empty()) keep_loop_running(SETTLE);  // the client reads the last round's keys first
    XUngrabKeyboard(dpy_, CurrentTime);
    std::size_t end = map_round(*strokes, i);
    map_pending_rows();
    while (i < end && !stopped()) {
      burst([&] {
        LocksOff off(dpy_);
        XUngrabKeyboard(dpy_, CurrentTime);  // as for the chord's key: the first press stops a repeat
        for (std::size_t n = 0; n < STROKES_PER_TURN && i < end; ++n, ++i) press((*strokes)[i]);
      });
      keep_loop_running(0ms);
    }
  }
  unmap_spares_once_read();
  burst([&] { keyboard.reset(); });
  if (error_) return fail(format("X error {} while typing", error_));
  if (i < strokes->size()) return fail(format("stopped after {} of {} keystrokes", i, strokes->size()));
  return {};
}

}  // namespace

Result<std::unique_ptr<InputSynth>> open_xtest_synth() {
  Display* dpy = x11::gdk_xdisplay();
  if (!dpy) return fail("no X display");
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor))
    return fail("the X server offers no XTEST extension");
  return std::make_unique<XTestSynth>(dpy);
}

}  // namespace tw::platform
