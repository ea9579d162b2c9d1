#include "app/run_handlers.h"

#include "hotkey/manager.h"
#include "stt/engine.h"

namespace tw::run {

void on_exit(AppHandle& app) {
  if (stt::SttEngine* engine = app.states().stt) engine->shutdown_if_free();
}

void on_shortcut(AppHandle& app, const platform::Shortcut& shortcut, platform::ShortcutState state) {
  if (auto* manager = dynamic_cast<hotkey::HotkeyManager*>(app.states().hotkeys))
    manager->on_shortcut(app, shortcut, state);
}

}  // namespace tw::run
