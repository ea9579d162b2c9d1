#pragma once
// The application handle that core code is given: events, main-thread jobs, the hub, the
// tray text, the resource folder and the shared states. The shell implements it over the
// desktop layer; tests use the recording fake in tests/fakes/recording_app.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/app_states.h"
#include "platform/desktop.h"

namespace tw {

class AppHandle {
 public:
  // Payloads keep their key order: records are built in declared order, while maps built
  // as nlohmann::json (sorted keys) convert to it with their keys in alphabetical order.
  using Payload = nlohmann::ordered_json;
  using Listener = std::function<void(const Payload& payload)>;
  using ListenerId = std::uint64_t;

  virtual ~AppHandle() = default;

  // Sends `event` with `payload` to every page and every core listener. Core listeners run
  // inside this call on the calling thread, so events of one thread arrive in emit order.
  // Any thread. A failure (no window to deliver to) is reported, and most callers ignore it.
  virtual Result<void> emit(std::string_view event, const Payload& payload) = 0;

  // Adds a core listener for `event`; it runs on the emitting thread. Any thread.
  virtual ListenerId listen(std::string event, Listener fn) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Queues `job` to run on the main (UI) thread and returns at once. Fails (the job is
  // dropped unrun) when the event loop can no longer take jobs. Any thread.
  virtual Result<void> post_main(std::function<void()> job) = 0;

  // Shows the hub window and gives it focus (with its taskbar entry). Any thread: off the
  // main thread it posts itself there (dropped once the loop takes no more jobs), and a
  // request made before the loop runs waits for it.
  virtual void show_hub() = 0;

  // Sets the tray icon's tooltip and title (an empty title clears it). Does nothing while
  // there is no tray icon. Any thread.
  virtual void set_tray_text(std::string_view tooltip, std::string_view title) = 0;

  // The application's resource folder (shipped models and the like), or the failure text.
  virtual Result<std::filesystem::path> resource_dir() = 0;

  // The application's windows and the screen, for the pill control. Defaults: no window,
  // no monitor, no pointer (what a handle without a desktop has). Any thread.
  virtual platform::Window* window(std::string_view /*label*/) { return nullptr; }
  virtual std::optional<platform::Monitor> primary_monitor() { return std::nullopt; }
  virtual std::optional<platform::PointerPosition> pointer_position() { return std::nullopt; }

  // Ends the event loop with `status` through the exit path. Any thread.
  virtual void exit(int /*status*/) {}

  // The shared states (see app_states.h). Any thread; the pointers never change once the
  // setup step has filled them.
  virtual AppStates& states() = 0;
};

}  // namespace tw
