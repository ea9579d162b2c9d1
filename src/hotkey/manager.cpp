#include "hotkey/manager.h"

#include <chrono>
#include <utility>

#include "audio/control.h"
#include "common/diag.h"
#include "common/format.h"
#include "config/config.h"
#include "pipeline/handle.h"
#include "platform/app_handle.h"
#include "rt/runtime.h"

namespace tw::hotkey {

HotkeyManager::HotkeyManager(platform::HotkeyLayer& layer) : layer_(layer) {}

BindingStatus HotkeyManager::register_binding(const std::string& binding,
                                              std::optional<platform::Shortcut>& registered) {
  auto shortcut = validate_binding(binding);
  if (!shortcut) return {binding, false, shortcut.error()};
  if (auto r = layer_.register_shortcut(*shortcut); !r)
    return {binding, false, format("registration failed (combo may be taken): {}", r.error())};
  registered = std::move(*shortcut);
  return {binding, true, std::nullopt};
}

HotkeyStatus HotkeyManager::register_from_config(AppHandle& app) {
  config::Hotkeys bindings;
  {
    auto& cfg = *app.states().config;
    std::lock_guard lock(cfg.mu);
    bindings = cfg.config.hotkeys;
  }
  (void)layer_.unregister_all();
  std::optional<platform::Shortcut> ptt, toggle;
  HotkeyStatus status{register_binding(bindings.push_to_talk, ptt), register_binding(bindings.toggle, toggle)};
  {
    std::lock_guard lock(mu_);
    inner_.ptt_shortcut = std::move(ptt);
    inner_.toggle_shortcut = std::move(toggle);
    inner_.status = status;
  }
  (void)app.emit("hotkeys:status", to_json(status));
  return status;
}

std::optional<MachineEvent> HotkeyManager::classify(const platform::Shortcut& shortcut,
                                                    platform::ShortcutState state) const {
  std::lock_guard lock(mu_);
  bool pressed = state == platform::ShortcutState::Pressed;
  if (inner_.ptt_shortcut && *inner_.ptt_shortcut == shortcut)
    return pressed ? MachineEvent::PttPressed : MachineEvent::PttReleased;
  if (inner_.toggle_shortcut && *inner_.toggle_shortcut == shortcut && pressed) return MachineEvent::TogglePressed;
  return std::nullopt;
}

Action HotkeyManager::advance(MachineEvent event) {
  std::lock_guard lock(mu_);
  Transition t = transition(inner_.machine, event);
  inner_.machine = t.next;
  return t.action;
}

void HotkeyManager::on_shortcut(AppHandle& app, const platform::Shortcut& shortcut, platform::ShortcutState state) {
  auto event = classify(shortcut, state);
  if (!event) return;
  switch (advance(*event)) {
    case Action::Start:
      start(app);
      break;
    case Action::Stop:
      stop(app);
      break;
    case Action::None:
      break;
  }
}

namespace {

using namespace std::chrono_literals;

// Later than this after the press, a Start would open a capture the user may no longer hold.
constexpr auto START_DEADLINE = 1000ms;

// Start and Stop reach the pipeline through one thread of their own, in the order of the
// key events: they never wait behind commands or downloads, and a Stop never overtakes its
// Start. The thread ends while the hotkeys rest.
rt::ThreadPool& lane() {
  static auto* pool = new rt::ThreadPool("tw-hotkey", {.core = 0, .max = 1});
  return *pool;
}

}  // namespace

void HotkeyManager::start(AppHandle& app) {
  if (auto r = app.states().audio->start(app); !r)
    (void)app.emit("error", nlohmann::json{{"code", "mic"}, {"message", r.error()}});
  lane().post([pipeline = *app.states().pipeline] { dispatch(pipeline); }, rt::Clock::now() + START_DEADLINE,
              [] { diag(format("hotkey start dropped: it could not be sent within {}ms", START_DEADLINE.count())); });
}

void HotkeyManager::stop(AppHandle& app) {
  app.states().audio->stop();
  lane().post([pipeline = *app.states().pipeline]() mutable { std::move(pipeline).stop_capture_nowait(); });
}

void HotkeyManager::dispatch(pipeline::PipelineHandle pipeline) { (void)pipeline.start_capture(); }

void HotkeyManager::suspend(AppHandle& app) {
  if (machine() != HotkeyMachine::Idle) {
    stop(app);
    reset_machine();
  }
  (void)layer_.unregister_all();
  std::lock_guard lock(mu_);
  inner_.ptt_shortcut.reset();
  inner_.toggle_shortcut.reset();
}

void HotkeyManager::reset_machine() {
  std::lock_guard lock(mu_);
  inner_.machine = HotkeyMachine::Idle;
}

HotkeyStatus HotkeyManager::status() const {
  std::lock_guard lock(mu_);
  return inner_.status;
}

HotkeyMachine HotkeyManager::machine() const {
  std::lock_guard lock(mu_);
  return inner_.machine;
}

}  // namespace tw::hotkey
