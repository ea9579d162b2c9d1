#include "app/window_events.h"

#include "common/diag.h"
#include "common/format.h"
#include "hotkey/manager.h"

namespace tw::run {

bool on_window_event(AppHandle& app, platform::Window& window) {
  if (window.label() != "hub") return false;
  (void)window.hide();
  if (auto* manager = dynamic_cast<hotkey::HotkeyManager*>(app.states().hotkeys))
    (void)manager->register_from_config(app);
  // The accessory policy: no taskbar entry while the hub is hidden.
  (void)window.set_skip_taskbar(true);
  return true;
}

void on_page_load(AppHandle& app, platform::PageLoadKind kind, const std::string& url) {
  if (!app.states().test_mode) return;
  diag(format("page {} {}", kind == platform::PageLoadKind::Started ? "Started" : "Finished", url));
}

}  // namespace tw::run
