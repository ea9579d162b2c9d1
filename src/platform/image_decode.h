#pragma once
// Decoding the application's own images (the bundled icon) to pixels the desktop layer
// takes. The Linux backend uses gdk-pixbuf, which needs no display.

#include <cstdint>
#include <span>

#include "common/result.h"
#include "platform/desktop_services.h"

namespace tw::platform {

// A PNG of any colour type as 8-bit RGBA (opaque images get alpha 255). Fails with the
// decoder's text when the bytes are not a readable PNG. Any thread.
Result<Image> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace tw::platform
