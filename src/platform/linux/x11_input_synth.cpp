// Keyboard synthesis over XTest on GDK's connection. Characters the keymap lacks are
// typed through spare keycodes (ones without any symbol) mapped for the duration of the
// text. A mapping is only ever added to while keys are in flight: the receiving client
// reads the keymap lazily, after our key events, and must find every symbol it needs.
// Before a spare keycode is reused or restored, the client is given time to have read
// the keys typed with it.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "common/format.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_services.h"

namespace tw::platform {
namespace {

// How long a receiving client gets to read keys before their keycode changes meaning.
constexpr auto SETTLE = std::chrono::milliseconds(250);
// After each mapping change: keys sent right behind a burst of changes were found lost
// (the client read a keymap in the middle of the server's update).
constexpr auto MAP_SETTLE = std::chrono::milliseconds(5);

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

  Result<void> key(SynthKey key, KeyDirection direction) override {
    KeyCode code = XKeysymToKeycode(dpy_, key == SynthKey::PasteModifier ? XK_Control_L : XK_v);
    if (!code) return fail(key == SynthKey::PasteModifier ? "the keymap has no Control key" : "the keymap has no V key");
    if (direction != KeyDirection::Release) XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    if (direction != KeyDirection::Press) XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
    return {};
  }

  Result<void> type_string(std::string_view text) override;

 private:
  void read_keymap();
  Result<std::vector<Stroke>> plan(std::string_view text) const;
  void set_spare(KeyCode code, KeySym sym);
  // Waits for the keys sent so far to land, then gives the spare keycodes back.
  void release_spares(std::map<KeySym, KeyCode>& assigned);
  void press(const Stroke& s, KeyCode code);

  Display* dpy_;
  KeyCode shift_;
  int min_code_ = 0;
  std::map<KeySym, Stroke> in_keymap_;  // symbols reachable with no modifier or Shift
  std::vector<KeyCode> spares_;
  int per_code_ = 0;
};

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

Result<std::vector<Stroke>> XTestSynth::plan(std::string_view text) const {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return fail("the text is not valid UTF-8");
  std::vector<Stroke> strokes;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
    gunichar cp = g_utf8_get_char(p);
    if (cp == '\r' && p + 1 < end && p[1] == '\n') continue;  // CRLF is one Return
    if (cp < 0x20 && cp != '\n' && cp != '\r' && cp != '\t') continue;
    KeySym sym = keysym_for(cp);
    if (auto it = in_keymap_.find(sym); it != in_keymap_.end()) strokes.push_back(it->second);
    else if (spares_.empty()) return fail(format("no spare keycode to type {} with", std::string(p, static_cast<const char*>(g_utf8_next_char(p)))));
    else strokes.push_back(Stroke{0, false, sym});
  }
  return strokes;
}

void XTestSynth::set_spare(KeyCode code, KeySym sym) {
  std::vector<KeySym> row(static_cast<std::size_t>(per_code_), NoSymbol);
  row[0] = sym;
  if (per_code_ > 1) row[1] = sym;  // the same symbol with Shift held
  XChangeKeyboardMapping(dpy_, code, per_code_, row.data(), 1);
  XSync(dpy_, False);
  std::this_thread::sleep_for(MAP_SETTLE);
}

void XTestSynth::release_spares(std::map<KeySym, KeyCode>& assigned) {
  XSync(dpy_, False);
  std::this_thread::sleep_for(SETTLE);
  for (auto [sym, code] : assigned) set_spare(code, NoSymbol);
  assigned.clear();
}

void XTestSynth::press(const Stroke& s, KeyCode code) {
  bool shift = s.shift && shift_;
  if (shift) XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime);
}

Result<void> XTestSynth::type_string(std::string_view text) {
  auto strokes = plan(text);
  if (!strokes) return fail(strokes.error());
  std::map<KeySym, KeyCode> assigned;
  x11::XTrap trap;
  for (const Stroke& s : *strokes) {
    if (s.spare_sym == NoSymbol) {
      press(s, s.code);
      continue;
    }
    if (!assigned.contains(s.spare_sym)) {
      if (assigned.size() == spares_.size()) release_spares(assigned);
      KeyCode code = spares_[assigned.size()];
      set_spare(code, s.spare_sym);
      assigned.emplace(s.spare_sym, code);
    }
    press(s, assigned.at(s.spare_sym));
  }
  if (!assigned.empty()) release_spares(assigned);
  XSync(dpy_, False);
  if (int err = trap.finish()) return fail(format("X error {} while typing", err));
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
