#pragma once
// The event-loop handlers that reach the engine: the exit handler and the hotkey handler.

#include "platform/app_handle.h"
#include "platform/hotkeys.h"

namespace tw::run {

// Main thread, once, when the loop ends (quit item, SIGTERM, SIGINT, exit()). Drops the
// speech server when its slot is free at this instant; when a prewarm or a transcription
// holds the slot it does nothing and never waits, leaving that server to the next start's
// orphan sweep. Nothing else is touched.
void on_exit(AppHandle& app);

// The hotkey layer's handler of every shortcut event (main thread): hands it to the
// HotkeyManager of the states; nothing before that manager is registered.
void on_shortcut(AppHandle& app, const platform::Shortcut& shortcut, platform::ShortcutState state);

}  // namespace tw::run
