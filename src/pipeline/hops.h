#pragma once
// The pipeline's one main-thread question: which application is in front.

#include <optional>
#include <string>

namespace tw {
class AppHandle;
}

namespace tw::pipeline {

// The frontmost application's identifier, asked on the main thread within the hop's limit.
// A failed, timed-out or cancelled hop counts as no identifier; nothing is printed.
std::optional<std::string> frontmost_app(AppHandle& app);

}  // namespace tw::pipeline
