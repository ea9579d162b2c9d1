#pragma once
// Staging a paste: save what the clipboard holds, put the text there, press the paste
// chord; and putting the saved content back later.
//
// Threads: main thread only, inside a posted job.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "inject/system_io.h"

namespace tw::inject {

// What the clipboard held before a paste: text, an image, or nothing readable as either;
// and, when the paste read the PRIMARY selection too (terminals on X11), PRIMARY's text.
// Dropping it restores nothing.
struct SavedEmpty {
  bool operator==(const SavedEmpty&) const = default;
};
using SavedContent = std::variant<std::string, platform::Image, SavedEmpty>;
struct SavedClipboard {
  SavedClipboard() = default;
  template <class T>
    requires std::constructible_from<SavedContent, T>
  SavedClipboard(T&& saved) : content(std::forward<T>(saved)) {}  // NOLINT: as the variant it extends

  SavedContent content = SavedEmpty{};
  std::optional<std::string> primary;  // none: PRIMARY untouched, or it held no text
  bool operator==(const SavedClipboard&) const = default;
};

// Saves the content (text preferred over an image), writes `text` (to PRIMARY as well when
// the paste reads it), pastes. A failed write gives its error with nothing restored (what
// was written to CLIPBOARD is put back when the PRIMARY write fails); a failed chord
// restores at once, then gives the chord's error.
Result<SavedClipboard> stage_and_chord(Clipboard& clipboard, KeySynth& synth, std::string_view text);

// Writes the saved content back (nothing for SavedEmpty, nor for PRIMARY without text).
// A failed write is printed, not returned.
void restore_clipboard(Clipboard& clipboard, const SavedClipboard& saved);

}  // namespace tw::inject
