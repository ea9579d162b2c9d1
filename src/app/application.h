#pragma once
// The application handle of the running program, over the desktop layer. Core listeners
// are kept here; pages, windows, the tray and main-thread jobs are the layer's.
//
// Threads: every member may be called from any thread. The desktop is attached once, on
// the main thread, before the event loop starts; until then there is no page, window,
// tray or main thread to reach, and post_main fails (show_hub waits for the attach).

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app_handle.h"
#include "platform/desktop.h"

namespace tw::app {

// The resource folder: the executable's folder when "whisper-server" lies beside it (the
// installed layout), otherwise the source tree's "binaries" folder.
std::filesystem::path resolve_resource_dir(const std::optional<std::filesystem::path>& exe_dir,
                                           const std::filesystem::path& dev_dir);

class Application final : public AppHandle {
 public:
  Application();

  // Main thread, once, before the loop runs. The desktop must outlive every caller.
  void attach(platform::Desktop* desktop);

  Result<void> emit(std::string_view event, const Payload& payload) override;
  ListenerId listen(std::string event, Listener fn) override;
  void unlisten(ListenerId id) override;
  Result<void> post_main(std::function<void()> job) override;
  // Off the main thread it posts itself there (a refused post is dropped). Before the
  // desktop is attached the request is kept, and attach() posts it.
  void show_hub() override;
  void set_tray_text(std::string_view tooltip, std::string_view title) override;
  Result<std::filesystem::path> resource_dir() override;
  platform::Window* window(std::string_view label) override;
  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::PointerPosition> pointer_position() override;
  void exit(int status) override;
  AppStates& states() override { return states_; }

 private:
  std::atomic<platform::Desktop*> desktop_{nullptr};
  AppStates states_;
  std::filesystem::path resource_dir_;
  std::mutex mu_;
  std::map<ListenerId, std::pair<std::string, Listener>> listeners_;
  ListenerId next_id_ = 1;
  bool hub_wanted_ = false;  // under mu_, with the attach
};

}  // namespace tw::app
