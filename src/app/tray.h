#pragma once
// The tray icon and its two-item menu.

#include <optional>
#include <string>

#include "common/result.h"
#include "platform/app_handle.h"
#include "platform/desktop.h"
#include "platform/desktop_services.h"

namespace tw::run {

// The tray as the shell builds it: id, tooltip, the two items in order and the icon's
// pixels when there is an icon. Without one it prints "bundled window icon missing; tray
// icon may be blank".
platform::TraySpec tray_spec(const std::optional<platform::Image>& icon);

// Builds the tray (main thread, once); the layer's failure is returned unchanged.
Result<void> setup_tray(platform::Desktop& desktop, const std::optional<platform::Image>& icon);

// A chosen menu item (main thread): "quit" ends the application with status 0, "open-hub"
// shows the hub, anything else does nothing.
void on_tray_item(AppHandle& app, const std::string& item_id);

}  // namespace tw::run
