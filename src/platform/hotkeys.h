#pragma once
// The global-hotkey layer: parsing a binding text into a shortcut, registering shortcuts
// for the whole desktop, and delivering their pressed and released events. The X11
// backend (XGrabKey on the root window) is made by make_x11_hotkeys() in
// linux/x11_hotkeys.h; tests of the core use a fake.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::platform {

// Modifier bits of a shortcut. Super is the key the bindings call "Cmd".
enum Modifier : std::uint8_t { Ctrl = 1, Alt = 2, Shift = 4, Super = 8 };

struct Shortcut {
  std::uint8_t modifiers = 0;  // Modifier bits
  // The key's canonical name: "A".."Z", "0".."9", "F1".."F24", "Space", "Enter", "Tab",
  // "Backspace", "Delete", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left",
  // "Right", or one of - = , . / \ [ ] ; ' `
  std::string key;
  // Derived from modifiers and key, so equal bindings have equal identifiers.
  std::uint32_t id = 0;

  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

// Parses modifier names ("Ctrl"/"Control", "Alt"/"Option", "Shift", "Cmd"/"Command"/
// "Super"/"Meta") and one key name, joined by "+", the key last, case-insensitively and
// with spaces around the parts ignored. A binding without modifiers parses (the caller
// decides whether it is acceptable). On failure the text says what is wrong. Any thread.
Result<Shortcut> parse_shortcut(std::string_view text);

// "Ctrl+Alt+Shift+Cmd+<key>", the modifiers present in that order.
std::string to_string(const Shortcut& shortcut);

// Every call on the main (UI) thread.
class HotkeyLayer {
 public:
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;

  virtual ~HotkeyLayer() = default;
  // The one handler of every event of every registered shortcut. It runs on the main
  // thread; a held key gives one press and one release (no auto-repeat presses), whatever
  // modifiers change while it is held. Text that InputSynth types or pastes meanwhile
  // neither starts a shortcut nor ends a hold: it is sent without the user's modifiers
  // (so only a Shift-only binding, or Ctrl+V while pasting, could match it) and never
  // touches a key the user holds.
  virtual void set_handler(Handler handler) = 0;
  // Registers the shortcut; the layer's text when it cannot (for example the
  // combination is already taken by another program). Registering a shortcut again is
  // a success that changes nothing.
  virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
  // Unregisters every shortcut of the application. A shortcut held down meanwhile keeps
  // its release: it is delivered when the same shortcut is registered again by then.
  virtual Result<void> unregister_all() = 0;
};

}  // namespace tw::platform
