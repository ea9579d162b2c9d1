#include "app/setup.h"

#include <exception>
#include <future>
#include <mutex>
#include <string_view>

#include "app/autostart.h"
#include "app/hub.h"
#include "app/prewarm.h"
#include "app/stage_model.h"
#include "app/tray.h"
#include "common/diag.h"
#include "common/format.h"
#include "config/config.h"
#include "pill/pill.h"
#include "pipeline/task.h"
#include "rt/runtime.h"
#include "stt/reap.h"

namespace tw::run {

namespace {

// Hidden hub: no taskbar entry, which is what the accessory policy means here.
void set_accessory_policy(AppHandle& app) {
  if (platform::Window* hub = app.window("hub")) (void)hub->set_skip_taskbar(true);
}

// `gate_prewarm` starts the speech gate's one-time work, which happens on the thread that
// gates every utterance.
void register_states(AppHandle& app, const SetupServices& services, SetupStates& s,
                     std::shared_future<void> gate_prewarm) {
  AppStates& reg = app.states();
  s.injection = std::make_unique<pipeline::InjectionState>();
  reg.injection = s.injection.get();
  s.pipeline = std::make_unique<pipeline::PipelineHandle>(pipeline::spawn(app, [gate_prewarm] {
    gate_prewarm.wait();
    prewarm_detector();
  }));
  reg.pipeline = s.pipeline.get();
  s.audio = std::make_unique<audio::AudioCapture>();
  s.audio->prepare(app);  // the device scan runs on the audio thread, not in the first press
  reg.audio = s.audio.get();
  s.history = std::make_unique<history::HistoryStore>(history::open_history_store(*reg.config));
  reg.history = s.history.get();
  s.stt = std::make_unique<stt::SttEngine>();
  reg.stt = s.stt.get();
  s.hotkeys = std::make_unique<hotkey::HotkeyManager>(*services.hotkeys);
  reg.hotkeys = s.hotkeys.get();
  reg.autostart = services.autostart;
}

// Starts `job` on the runtime and does not wait for it. Nobody joins it, so a job that
// ends by throwing says so itself, in one line.
template <class F>
void start_unjoined(std::string_view what, F job) {
  (void)rt::spawn([what, job = std::move(job)]() mutable {
    try {
      job();
    } catch (const std::exception& e) {
      diag(format("{} failed: {}", what, e.what()));
    } catch (...) {
      diag(format("{} failed", what));
    }
  });
}

void schedule_first_run_hub(AppHandle& app) {
  if (onboarding_complete(app) || app.states().test_mode) return;
  start_unjoined("the delayed hub", [&app] { show_hub_later(app); });
}

bool launch_at_login(AppHandle& app) {
  config::ConfigState& cfg = *app.states().config;
  std::lock_guard lock(cfg.mu);
  return cfg.config.app.launch_at_login;
}

}  // namespace

Result<void> setup(AppHandle& app, const SetupServices& services, SetupStates& states) {
  set_accessory_policy(app);
  if (auto tray = setup_tray(*services.desktop, services.context->icon); !tray) return tray;
  // The gate's prewarm waits until the speech server's has begun, so the steps before do
  // not share the processor with it.
  std::promise<void> gate_prewarm;
  register_states(app, services, states, gate_prewarm.get_future().share());
  pill::attach(app);
  app::stage_bundled_model(app);
  // Old servers go before the prewarm starts a new one.
  stt::reap_orphan_sidecars();
  start_unjoined("the speech-server prewarm",
                 [&app] { prewarm_stt(app, *app.states().config, *app.states().stt); });
  gate_prewarm.set_value();
  schedule_first_run_hub(app);
  sync_autostart(*services.autostart, launch_at_login(app));
  // The status is the manager's: it keeps it and announces it as "hotkeys:status".
  states.hotkeys->register_from_config(app);
  return {};
}

}  // namespace tw::run
