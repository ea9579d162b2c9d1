#pragma once
// Staging a paste: save what the clipboard holds, put the text there, press the paste
// chord; and putting the saved content back later.
//
// Threads: main thread only, inside a posted job.

#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "inject/system_io.h"

namespace tw::inject {

// What the clipboard held before a paste: text, an image, or nothing readable as either.
// Dropping it restores nothing.
struct SavedEmpty {
  bool operator==(const SavedEmpty&) const = default;
};
using SavedClipboard = std::variant<std::string, platform::Image, SavedEmpty>;

// Saves the content (text preferred over an image), writes `text`, pastes. A failed write
// gives its error with nothing restored; a failed chord restores at once, then gives the
// chord's error.
Result<SavedClipboard> stage_and_chord(Clipboard& clipboard, KeySynth& synth, std::string_view text);

// Writes the saved content back (nothing for SavedEmpty). A failed write is printed, not
// returned.
void restore_clipboard(Clipboard& clipboard, const SavedClipboard& saved);

}  // namespace tw::inject
