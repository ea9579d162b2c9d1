#pragma once
// Text injection: paste through the clipboard (restored afterwards) or type, single-flight,
// behind the accessibility check and the focus guard.
//
// Threads: every function here blocks the calling runtime worker for the whole injection
// (hops, restore delay); never call them on the main thread, which runs their jobs.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/config.h"

namespace tw {
class AppHandle;
}

namespace tw::inject {

// What the paste and type jobs check before touching the clipboard or the keyboard: it
// blocks only when enabled and both the expected and the current application are known
// and differ.
struct FocusGuard {
  std::optional<std::string> expected_app;
  bool enabled = false;
};

// True while an injection is between its permission check and its end.
extern std::atomic<bool> IN_FLIGHT;

// The focus guard's error, compared whole by the callers.
inline constexpr const char* kFocusChanged = "focus-changed";

// Gives "nothing to inject", the accessibility text, "an injection is already in
// progress", or the outcome of the flow that `injection.method` chooses.
Result<void> inject(AppHandle& app, std::string_view text, std::optional<std::string> expected_app,
                    const config::Config& settings);

// Paste through the clipboard, then (unless `injection.restoreClipboard` is off) wait the
// restore delay and put the earlier content back; a failed restore is printed only.
Result<void> paste_flow(AppHandle& app, std::string text, FocusGuard guard, const config::Config& settings);

// Type the text as keystrokes.
Result<void> type_flow(AppHandle& app, std::string text, FocusGuard guard);

// `injection.restoreDelayMs` kept within 50 ms .. 3 s.
std::chrono::milliseconds restore_delay(const config::Config& settings);

}  // namespace tw::inject
