#pragma once
// The pieces make_x11_desktop_services() puts together. Main thread, GTK initialised.

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_services.h"

namespace tw::platform {

Result<std::unique_ptr<ClipboardLayer>> open_gtk_clipboard();
Result<std::unique_ptr<InputSynth>> open_xtest_synth();
std::optional<std::string> active_window_class();

}  // namespace tw::platform
