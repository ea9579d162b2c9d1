// Keyboard synthesis over XTest on GDK's connection.
//
// The keys arrive as typed, whatever the user holds: the modifiers the user holds are
// released for the keystrokes and pressed again afterwards, Caps Lock and a locked layout
// group are undone for the time, a key the user holds is never pressed or released (its
// character goes through a spare keycode), and a keyboard grab that a hotkey press has just
// taken is let go first.
//
// Characters the keymap lacks are typed through spare keycodes (ones without any symbol),
// two symbols each (plain and with Shift), mapped in rounds: a mapping is only ever added
// to while keys are in flight, because the receiving client reads the keymap lazily, after
// our key events, and must find every symbol it needs. Before a spare keycode is reused or
// restored, the client is given time to read the keys typed with it; GTK's loop keeps
// running meanwhile.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "common/format.h"
#include "platform/linux/x11_display.h"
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

// Runs GTK's loop (nested, inside the job that types) for `d`.
void keep_loop_running(std::chrono::milliseconds d) {
  auto end = Clock::now() + d;
  do {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  } while (Clock::now() < end);
}

// Modifier keys we pressed again for the user because a keyboard of theirs held them. The
// XTEST device keeps them down after the user lets go, which would swallow our next press
// of the same key, so the next synthesis releases those the user no longer holds.
x11::KeySet g_pressed_for_user;

// The keyboard made neutral for synthesized keys, and put back as the user has it.
class NeutralKeyboard {
 public:
  explicit NeutralKeyboard(Display* dpy);
  ~NeutralKeyboard() { restore(); }
  NeutralKeyboard(const NeutralKeyboard&) = delete;
  // Presses again the modifiers the user still holds and locks what was locked.
  void restore();
  // Keys down now (after the modifiers were released): keys the user holds.
  const x11::KeySet& busy() const { return busy_; }

 private:
  Display* dpy_;
  std::vector<KeyCode> released_;
  x11::KeySet held_by_programs_;  // down on the XTEST device when we began
  x11::KeySet busy_;
  bool caps_locked_ = false;
  int locked_group_ = 0;
  bool restored_ = false;
};

x11::KeySet keys_down(Display* dpy) {
  char keys[32];
  XQueryKeymap(dpy, keys);
  x11::KeySet down;
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down.set(static_cast<std::size_t>(code));
  return down;
}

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

NeutralKeyboard::NeutralKeyboard(Display* dpy) : dpy_(dpy) {
  XUngrabKeyboard(dpy_, CurrentTime);
  auto down = x11::keys_down_by_source(dpy_);
  for (int code = 0; code < 256; ++code)
    if (g_pressed_for_user.test(static_cast<std::size_t>(code)) && !down.keyboards.test(static_cast<std::size_t>(code)))
      XTestFakeKeyEvent(dpy_, static_cast<unsigned>(code), False, CurrentTime);
  // Ours, left from the last time, are not another program's.
  held_by_programs_ = down.xtest & ~g_pressed_for_user;
  g_pressed_for_user.reset();
  released_ = held_modifier_keys(dpy_, keys_down(dpy_));
  for (KeyCode code : released_) XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  XkbStateRec state{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success) {
    caps_locked_ = state.locked_mods & LockMask;
    locked_group_ = state.locked_group;
    if (caps_locked_) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
    if (locked_group_) XkbLockGroup(dpy_, XkbUseCoreKbd, 0);
  }
  busy_ = keys_down(dpy_);  // after the releases above have been processed
}

void NeutralKeyboard::restore() {
  if (restored_) return;
  restored_ = true;
  auto on_keyboards = x11::keys_down_by_source(dpy_).keyboards;
  for (KeyCode code : released_) {
    bool user = on_keyboards.test(code);
    if (!user && !held_by_programs_.test(code)) continue;  // let go meanwhile
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    if (user) g_pressed_for_user.set(code);
  }
  if (caps_locked_) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
  if (locked_group_) XkbLockGroup(dpy_, XkbUseCoreKbd, static_cast<unsigned>(locked_group_));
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
  void unmap_spares();
  void press(const Stroke& s);

  Display* dpy_;
  KeyCode shift_;
  int min_code_ = 0;
  std::map<KeySym, Stroke> in_keymap_;  // symbols reachable with no modifier or Shift
  std::vector<KeyCode> spares_;
  std::vector<KeyCode> mapped_;  // spares holding symbols of the current text
  std::vector<std::pair<KeyCode, std::vector<KeySym>>> pending_rows_;  // planned by map_round
  int per_code_ = 0;
  int error_ = 0;
  std::optional<NeutralKeyboard> chord_;  // between the paste modifier's press and release
};

Result<void> XTestSynth::key(SynthKey key, KeyDirection direction) {
  KeyCode code = x11::keycode_for(dpy_, key == SynthKey::PasteModifier ? XK_Control_L : XK_v);
  if (!code) return fail(key == SynthKey::PasteModifier ? "the keymap has no Control key" : "the keymap has no V key");
  error_ = 0;
  burst([&] {
    // The chord reaches the window as exactly Control+V: what the user holds is let go
    // for it and pressed again after.
    if (key == SynthKey::PasteModifier && direction == KeyDirection::Press) chord_.emplace(dpy_);
    if (direction != KeyDirection::Release) XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    if (direction != KeyDirection::Press) XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (key == SynthKey::PasteModifier && direction == KeyDirection::Release) chord_.reset();
  });
  if (error_) return fail(format("X error {} while sending a key", error_));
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
  std::optional<NeutralKeyboard> keyboard;
  burst([&] { keyboard.emplace(dpy_); });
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
    for (std::size_t at = 0; at < pending_rows_.size(); at += REMAPS_PER_TURN) {
      burst([&] {
        for (std::size_t k = at; k < std::min(at + REMAPS_PER_TURN, pending_rows_.size()); ++k)
          XChangeKeyboardMapping(dpy_, pending_rows_[k].first, per_code_, pending_rows_[k].second.data(), 1);
      });
      keep_loop_running(0ms);
    }
    pending_rows_.clear();
    keep_loop_running(MAP_SETTLE);
    while (i < end && !stopped()) {
      burst([&] {
        for (std::size_t n = 0; n < STROKES_PER_TURN && i < end; ++n, ++i) press((*strokes)[i]);
      });
      keep_loop_running(0ms);
    }
  }
  if (!mapped_.empty()) {
    keep_loop_running(SETTLE);
    unmap_spares();
  }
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
