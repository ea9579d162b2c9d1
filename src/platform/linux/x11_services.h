#pragma once
// The pieces make_x11_desktop_services() puts together. Main thread, GTK initialised.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_services.h"

namespace tw::platform {

// `paste_reads_primary`: the window in front pastes from PRIMARY (a terminal).
Result<std::unique_ptr<ClipboardLayer>> open_gtk_clipboard(bool paste_reads_primary);
Result<std::unique_ptr<InputSynth>> open_xtest_synth();
std::optional<std::string> active_window_class();
// Whether a window of this class (WM_CLASS) is a terminal emulator: those take Ctrl+V as
// the shell's quoted-insert and paste with Shift+Insert from PRIMARY.
bool is_terminal_class(std::string_view window_class);
// Whether the active window is one.
bool terminal_in_front();

}  // namespace tw::platform
