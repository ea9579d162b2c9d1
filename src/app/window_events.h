#pragma once
// The window-event and page-load handlers the shell registers with the desktop layer.

#include <string>

#include "platform/app_handle.h"
#include "platform/desktop.h"

namespace tw::run {

// A close request of any window (main thread); returns whether the close is prevented.
// The hub's is: it is hidden instead, the hotkeys are registered again from the settings
// (live again after a suspend) and its taskbar entry goes. Every other window closes.
bool on_window_event(AppHandle& app, platform::Window& window);

// Every page load of every webview (main thread): in test mode prints
// "page Started <url>" / "page Finished <url>"; otherwise nothing.
void on_page_load(AppHandle& app, platform::PageLoadKind kind, const std::string& url);

}  // namespace tw::run
