#pragma once
// The pill window's control: whether the "pill" window is shown, where it stands and
// whether it takes mouse input. It follows the pipeline's "pill:state" events: shown
// bottom-centre on the primary monitor for every state but idle, hidden at idle (5 s later
// when it was showing an error), and while visible a 100 ms poll makes it click-through
// whenever the pointer is outside it. What the pill draws is its page's business.
//
// Threads: the "pill:state" listener runs inside the emit call on the emitting thread (the
// pipeline task), never the main thread, because the window and monitor reads wait for
// the main thread. Every window operation's failure is ignored. In test mode
// (AppStates::test_mode) the window is never shown, moved or hidden.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "pipeline/events.h"

namespace tw {
class AppHandle;
namespace platform {
class Window;
}
}  // namespace tw

namespace tw::pill {

using pipeline::PillState;

// Every show or hide decision and the delayed hide run under this lock.
inline std::mutex VIS_LOCK;
// Counts the state changes that reached the decision; a delayed hide acts only when no
// change came after the one that scheduled it.
inline std::atomic<std::uint64_t> STATE_SEQ{0};
// True when the last state shown was error, until the next state change.
inline std::atomic<bool> ERROR_SHOWING{false};
// True while a cursor-poll task exists (at most one).
inline std::atomic<bool> POLL_RUNNING{false};

// Setup step, once: the window (when it exists) is put on every workspace, and the
// "pill:state" listener is registered (also when the window is missing).
void attach(AppHandle& app);

// The state in a "pill:state" payload's text: the member "state" of a JSON object, one of
// "idle", "listening", "transcribing", "injecting", "error" exactly. Anything else: nothing.
std::optional<PillState> parse_state(std::string_view payload_text);

// The show, position and hide decision for one state. Emitting thread, never the main one.
void on_state_change(AppHandle& app, PillState state);

// Starts the cursor poll on the async runtime (its blocking pool): every 100 ms while the window is visible it
// sets click-through to "pointer outside", sending only changes (always on the first
// pass); once the window is hidden or gone it leaves it click-through, clears POLL_RUNNING
// and ends. The caller has set POLL_RUNNING.
void start_cursor_poll(AppHandle& app);

// Whether the pointer lies on the window's outer frame, every edge counting as inside;
// false when the pointer or the frame cannot be read.
bool cursor_inside(AppHandle& app, platform::Window& window);

// A change of ui.pillVisible: off hides the window now; on shows nothing until the next
// state other than idle.
void apply_visibility(AppHandle& app);

// Test-only: the module's statics are process-wide, so each test case starts from here.
namespace testing {

struct Hooks {
  // Runs a background task, `kind` being "delayed-hide" or "cursor-poll"; empty: the
  // async runtime's blocking pool.
  std::function<void(std::string_view kind, std::function<void()> task)> spawn;
  // Waits before a delayed hide or a poll pass; empty: a real sleep.
  std::function<void(std::chrono::milliseconds wait)> sleep;
};

// Puts every static back to its start value and installs `hooks`. Call only while no task
// of this module runs.
void reset(Hooks hooks = {});

}  // namespace testing

}  // namespace tw::pill
