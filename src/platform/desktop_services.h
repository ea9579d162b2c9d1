#pragma once
// The desktop services the dictation engine touches: the clipboard, keyboard synthesis,
// the frontmost application and the permission reads. The core reaches them only through
// this interface (AppStates::desktop); the X11/GTK backend lives in linux/, tests use fakes.
//
// Threads: open_clipboard, open_input_synth and frontmost_app_id only on the main (UI)
// thread, inside a posted job; the handles they give must not outlive that job.
// read_permissions on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::platform {

// An image as the clipboard holds it: 8-bit RGBA, row-major, no padding between rows.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool operator==(const Image&) const = default;
};

// The system clipboard (on X11 the CLIPBOARD selection). Each call succeeds or gives the
// layer's own displayable error text; the core adds its context ("clipboard write failed: ").
class ClipboardLayer {
 public:
  virtual ~ClipboardLayer() = default;
  // Plain text; an error when there is none or it cannot be read. The reads wait for the
  // owner at most half a second, running the main loop meanwhile (other main-thread jobs
  // may run inside); an owner that does not answer gives an error.
  virtual Result<std::string> get_text() = 0;
  // An owned copy of an image; an error when there is none or it cannot be read.
  virtual Result<Image> get_image() = 0;
  // Replace the whole content with the text / the image.
  virtual Result<void> set_text(std::string_view text) = 0;
  virtual Result<void> set_image(const Image& image) = 0;
  // The PRIMARY selection, which terminal emulators on X11 paste from (they take Ctrl+V as
  // the shell's): whether a paste into the window in front reads it, so that the text must
  // go there too and what it held be put back; and its text. Without one: false, errors.
  virtual bool paste_reads_primary() { return false; }
  virtual Result<std::string> get_primary_text() { return fail("there is no primary selection"); }
  virtual Result<void> set_primary_text(std::string_view) { return fail("there is no primary selection"); }
};

// The keys the engine synthesizes by themselves: the paste chord's modifier (Command on
// macOS, Control on X11) and the V key, addressed by key code, not by character. Into a
// terminal emulator on X11 the chord is Shift+Insert instead (from PRIMARY).
enum class SynthKey { PasteModifier, PasteKey };
enum class KeyDirection { Press, Release, Click };

// Keyboard synthesis. Main thread, inside the job that opened it (see open_input_synth).
// Each call succeeds or gives the layer's displayable error text.
class InputSynth {
 public:
  virtual ~InputSynth() = default;
  // Sends one key event (Click: press, then release) to the focused window, by key code
  // whatever the layout puts there, and returns once the display has it. Between the paste
  // modifier's Press and its Release the focused window sees exactly that chord: modifiers
  // held are given a moment to be let go (the Press runs the main loop for up to 300 ms
  // meanwhile), then let go at the Press and pressed again at the Release for a keyboard
  // that still holds them, so every Press of PasteModifier must be followed by its Release
  // (also after a failed PasteKey). PasteKey fails, rather than go out alone, when another
  // device lets go of the modifier under it. A keymap without the key fails with the
  // layer's text.
  virtual Result<void> key(SynthKey key, KeyDirection direction) = 0;
  // Types any Unicode text, also characters outside the current keymap, exactly, whatever
  // modifiers the user holds or locks are on (they are put back afterwards, the modifiers
  // only while a keyboard of the user's still holds them). What it types
  // is not quite the text: control characters (below U+0020) are dropped except line feed,
  // carriage return and tab; a carriage return with its line feed (CRLF) is one Return, a
  // lone one of either is Return too, and tab is Tab. Text that is not valid UTF-8 fails
  // with nothing typed.
  //
  // It may take long, and blocks the main thread meanwhile: characters outside the keymap
  // cost about half a second per round of a few dozen distinct ones, and half a second
  // more at the end. The main loop runs (nested) while it waits, so other main-thread jobs,
  // page calls included, may run inside it.
  virtual Result<void> type_string(std::string_view text) = 0;
  // The same, checking `stop` between stretches of keystrokes: once it gives true no
  // further key is sent and the error says how much of the text was typed.
  virtual Result<void> type_string(std::string_view text, const std::function<bool()>& stop) {
    if (stop && stop()) return fail("stopped before the first character");
    return type_string(text);
  }
};

// What the system says of the three permissions right now; never cached, never prompts.
struct PermissionReads {
  bool mic = false;
  bool accessibility = false;
  bool input_monitoring = false;
};

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Main thread. The layer's text on failure (the core wraps it).
  virtual Result<std::unique_ptr<ClipboardLayer>> open_clipboard() = 0;
  virtual Result<std::unique_ptr<InputSynth>> open_input_synth() = 0;
  // Main thread. The frontmost application's identifier (on X11 the class part of the
  // active window's WM_CLASS); none when there is no such window or it has none.
  virtual std::optional<std::string> frontmost_app_id() = 0;
  // Any thread.
  virtual PermissionReads read_permissions() = 0;
};

}  // namespace tw::platform
