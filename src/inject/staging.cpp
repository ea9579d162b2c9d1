#include "inject/staging.h"

#include "common/diag.h"
#include "inject/main_thread.h"

namespace tw::inject {

namespace {
SavedClipboard save(Clipboard& clipboard) {
  if (auto text = clipboard.get_text()) return std::move(*text);
  if (auto image = clipboard.get_image()) return std::move(*image);
  return SavedEmpty{};
}
}  // namespace

Result<SavedClipboard> stage_and_chord(Clipboard& clipboard, KeySynth& synth, std::string_view text) {
  SavedClipboard saved = save(clipboard);
  const bool primary = clipboard.paste_reads_primary();
  if (primary) saved.primary = clipboard.get_primary_text();
  // Reading the clipboard may take long enough for the paste to be reported failed: then
  // nothing is written and no chord is sent.
  if (job_abandoned()) return fail(kHopTimeoutText);
  if (auto w = clipboard.set_text(text); !w) return fail(w.error());
  if (primary) {
    if (auto w = clipboard.set_primary_text(text); !w) {
      restore_clipboard(clipboard, SavedClipboard(saved.content));
      return fail(w.error());
    }
  }
  if (auto chord = synth.paste_chord(); !chord) {
    restore_clipboard(clipboard, saved);
    return fail(chord.error());
  }
  return saved;
}

void restore_clipboard(Clipboard& clipboard, const SavedClipboard& saved) {
  Result<void> written;
  if (const auto* text = std::get_if<std::string>(&saved.content)) {
    written = clipboard.set_text(*text);
  } else if (const auto* image = std::get_if<platform::Image>(&saved.content)) {
    written = clipboard.set_image(*image);
  }
  if (!written) diag("clipboard restore failed: " + written.error());
  if (saved.primary) {
    if (auto w = clipboard.set_primary_text(*saved.primary); !w) diag("clipboard restore failed: " + w.error());
  }
}

}  // namespace tw::inject
