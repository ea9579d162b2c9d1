#pragma once
// The setup step: run once on the main thread when the event loop is ready and both
// windows exist (hidden). It builds the tray, creates and registers the shared states,
// attaches the pill, stages the shipped model, sweeps old speech servers, starts the
// prewarm, schedules the first-run hub, applies launch at login and registers the hotkeys.

#include <memory>

#include "app/app_context.h"
#include "audio/capture.h"
#include "common/result.h"
#include "history/history.h"
#include "hotkey/manager.h"
#include "pipeline/handle.h"
#include "pipeline/injection_state.h"
#include "platform/app_handle.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/hotkeys.h"
#include "stt/engine.h"

namespace tw::run {

// What setup uses and does not own; each must outlive the application.
struct SetupServices {
  platform::Desktop* desktop = nullptr;
  Autostart* autostart = nullptr;
  platform::HotkeyLayer* hotkeys = nullptr;
  const app::AppContext* context = nullptr;
};

// The states setup creates. They live until the process ends: the shell never destroys
// them, since a destructor could wait for a busy speech-server slot or a running task.
struct SetupStates {
  std::unique_ptr<pipeline::InjectionState> injection;
  std::unique_ptr<pipeline::PipelineHandle> pipeline;
  std::unique_ptr<audio::AudioCapture> audio;
  std::unique_ptr<history::HistoryStore> history;
  std::unique_ptr<stt::SttEngine> stt;
  std::unique_ptr<hotkey::HotkeyManager> hotkeys;
};

// app.states().config must be registered. Returns the tray's failure, after which nothing
// else has run; otherwise success.
Result<void> setup(AppHandle& app, const SetupServices& services, SetupStates& states);

}  // namespace tw::run
