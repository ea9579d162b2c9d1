#pragma once
// Text injection: paste through the clipboard (restored afterwards) or type, single-flight,
// behind the accessibility check and the focus guard.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/config.h"

namespace tw {
class AppHandle;
}

namespace tw::inject {

// Blocks the calling runtime worker for the whole injection (hops, restore delay).
Result<void> inject(AppHandle& app, std::string_view text, std::optional<std::string> expected_app,
                    const config::Config& settings);

}  // namespace tw::inject
