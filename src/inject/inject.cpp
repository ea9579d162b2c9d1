#include "inject/inject.h"

#include <algorithm>

#include "common/diag.h"
#include "focus/focus.h"
#include "inject/main_thread.h"
#include "inject/staging.h"
#include "permissions/permissions.h"
#include "platform/app_handle.h"
#include "rt/runtime.h"

namespace tw::inject {

std::atomic<bool> IN_FLIGHT{false};

namespace {

constexpr const char* kNoAccessibility =
    "Accessibility permission not granted — enable Tavlo Vadader in System Settings > "
    "Privacy & Security > Accessibility";

// Main thread.
bool focus_moved(AppHandle& app, const FocusGuard& guard) {
  if (!guard.enabled || !guard.expected_app) return false;
  auto now = focus::frontmost_app_id(app);
  return now && *now != *guard.expected_app;
}

// Leaves the single flight on every way out of an injection.
struct InFlightRelease {
  ~InFlightRelease() { IN_FLIGHT.store(false, std::memory_order_release); }
};

// Flattens a hop whose job itself gives a result.
template <class T>
Result<T> joined(Result<Result<T>> hop) {
  if (!hop) return fail(hop.error());
  return std::move(*hop);
}

void restore_after(AppHandle& app, SavedClipboard saved) {
  auto hop = on_main_thread<void>(app, [&app, saved = std::move(saved)] {
    auto clipboard = SystemClipboard::open(*app.states().desktop);
    if (clipboard) restore_clipboard(*clipboard, saved);
  });
  if (!hop) diag("clipboard restore hop failed after paste delivered: " + hop.error());
}

Result<void> run_method(AppHandle& app, std::string_view text, FocusGuard guard,
                        const config::Config& settings) {
  switch (settings.injection.method) {
    case config::InjectionMethod::Paste:
      return paste_flow(app, std::string(text), std::move(guard), settings);
    case config::InjectionMethod::Type:
      return type_flow(app, std::string(text), std::move(guard));
    case config::InjectionMethod::Auto:
      break;
  }
  auto pasted = paste_flow(app, std::string(text), guard, settings);
  if (pasted || pasted.error() == kFocusChanged) return pasted;
  diag("paste failed (" + pasted.error() + "); typing instead");
  return type_flow(app, std::string(text), std::move(guard));
}

}  // namespace

std::chrono::milliseconds restore_delay(const config::Config& settings) {
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(settings.injection.restore_delay_ms, 50, 3000));
}

Result<void> paste_flow(AppHandle& app, std::string text, FocusGuard guard, const config::Config& settings) {
  const bool restore = settings.injection.restore_clipboard;
  const auto delay = restore_delay(settings);
  auto staged = joined(on_main_thread<Result<SavedClipboard>>(
      app, [&app, text = std::move(text), guard = std::move(guard)]() -> Result<SavedClipboard> {
        if (focus_moved(app, guard)) return fail(kFocusChanged);
        auto& desktop = *app.states().desktop;
        auto clipboard = SystemClipboard::open(desktop);
        if (!clipboard) return fail(clipboard.error());
        auto synth = SystemKeySynth::open(desktop);
        if (!synth) return fail(synth.error());
        return stage_and_chord(*clipboard, *synth, text);
      }));
  if (!staged) return fail(staged.error());
  if (!restore) return {};
  rt::sleep(delay);
  restore_after(app, std::move(*staged));
  return {};
}

Result<void> type_flow(AppHandle& app, std::string text, FocusGuard guard) {
  return joined(on_main_thread<Result<void>>(
      app, [&app, text = std::move(text), guard = std::move(guard)]() -> Result<void> {
        if (focus_moved(app, guard)) return fail(kFocusChanged);
        auto synth = SystemKeySynth::open(*app.states().desktop);
        if (!synth) return fail(synth.error());
        if (job_abandoned()) return fail(kHopTimeoutText);
        return synth->type_text(text);
      }));
}

Result<void> inject(AppHandle& app, std::string_view text, std::optional<std::string> expected_app,
                    const config::Config& settings) {
  if (text.empty()) return fail("nothing to inject");
  FocusGuard guard{std::move(expected_app), settings.injection.focus_guard};
  if (!permissions::current(app).accessibility) return fail(kNoAccessibility);
  if (IN_FLIGHT.exchange(true, std::memory_order_acq_rel)) return fail("an injection is already in progress");
  InFlightRelease release;
  return run_method(app, text, std::move(guard), settings);
}

}  // namespace tw::inject
