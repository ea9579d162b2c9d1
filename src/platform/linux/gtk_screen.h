#pragma once
// The screen as the pill control sees it, in physical pixels. Main thread.

#include <optional>

#include "platform/desktop.h"

namespace tw::platform::gtk {

// The primary monitor (the first one when none is primary), its whole area.
std::optional<Monitor> primary_monitor_now();
// The seat's pointer, in desktop coordinates.
std::optional<PointerPosition> pointer_now();

}  // namespace tw::platform::gtk
