#include "app/application.h"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace tw::app {

namespace fs = std::filesystem;

fs::path resolve_resource_dir(const std::optional<fs::path>& exe_dir, const fs::path& dev_dir) {
  std::error_code ec;
  if (exe_dir && fs::is_regular_file(*exe_dir / "whisper-server", ec)) return *exe_dir;
  return dev_dir;
}

Application::Application() {
  std::optional<fs::path> exe_dir;
  if (auto exe = paths::executable_path()) exe_dir = exe->parent_path();
  resource_dir_ = resolve_resource_dir(exe_dir, fs::path(TW_SOURCE_DIR) / "binaries");
}

void Application::attach(platform::Desktop* desktop) {
  bool wanted = false;
  {
    std::lock_guard lock(mu_);
    desktop_.store(desktop);
    wanted = std::exchange(hub_wanted_, false);
  }
  // Queued behind the loop's start, so the hub shows once the setup has run.
  if (wanted) (void)desktop->post_main([this] { show_hub(); });
}

Result<void> Application::emit(std::string_view event, const Payload& payload) {
  std::vector<Listener> matching;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, entry] : listeners_)
      if (entry.first == event) matching.push_back(entry.second);
  }
  // Pages are queued first: their delivery is asynchronous, while a core listener may do
  // window work that takes a while.
  platform::Desktop* desktop = desktop_.load();
  Result<void> delivered =
      desktop != nullptr ? desktop->emit_to_pages(event, payload.dump()) : fail("no window to deliver to");
  for (const auto& fn : matching) fn(payload);
  return delivered;
}

AppHandle::ListenerId Application::listen(std::string event, Listener fn) {
  std::lock_guard lock(mu_);
  ListenerId id = next_id_++;
  listeners_.emplace(id, std::pair{std::move(event), std::move(fn)});
  return id;
}

void Application::unlisten(ListenerId id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

Result<void> Application::post_main(std::function<void()> job) {
  platform::Desktop* desktop = desktop_.load();
  if (desktop == nullptr) return fail("event loop is not running");
  return desktop->post_main(std::move(job));
}

void Application::show_hub() {
  platform::Desktop* desktop = nullptr;
  {
    std::lock_guard lock(mu_);
    desktop = desktop_.load();
    // A second launch can arrive while this one is still starting: kept for the attach.
    if (desktop == nullptr) {
      hub_wanted_ = true;
      return;
    }
  }
  if (!desktop->on_main_thread()) {
    (void)desktop->post_main([this] { show_hub(); });
    return;
  }
  // The taskbar entry stands for the regular activation policy; failures are ignored.
  platform::Window* hub = desktop->window("hub");
  if (hub == nullptr) return;
  (void)hub->set_skip_taskbar(false);
  (void)hub->show();
  (void)hub->focus();
}

void Application::set_tray_text(std::string_view tooltip, std::string_view title) {
  if (platform::Desktop* desktop = desktop_.load()) desktop->set_tray_text(tooltip, title);
}

Result<fs::path> Application::resource_dir() { return resource_dir_; }

platform::Window* Application::window(std::string_view label) {
  platform::Desktop* desktop = desktop_.load();
  return desktop != nullptr ? desktop->window(label) : nullptr;
}

std::optional<platform::Monitor> Application::primary_monitor() {
  platform::Desktop* desktop = desktop_.load();
  return desktop != nullptr ? desktop->primary_monitor() : std::nullopt;
}

std::optional<platform::PointerPosition> Application::pointer_position() {
  platform::Desktop* desktop = desktop_.load();
  return desktop != nullptr ? desktop->pointer_position() : std::nullopt;
}

void Application::exit(int status) {
  if (platform::Desktop* desktop = desktop_.load()) desktop->exit(status);
}

}  // namespace tw::app
