#pragma once
// Opening the desktop's display for the toolkit. The shell calls it once, on the main
// thread, before it creates the desktop layer, the hotkey layer or the desktop services.

#include <string_view>

#include "common/result.h"

namespace tw::platform {

// Names the program (every window's WM_CLASS becomes `program_name` / `program_class`)
// and connects to the display. Fails with "cannot open the display" and what DISPLAY
// holds when there is no display to connect to.
Result<void> open_display(std::string_view program_name, std::string_view program_class);

}  // namespace tw::platform
