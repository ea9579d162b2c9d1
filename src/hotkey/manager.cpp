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

// After the Stop, the stream's last samples still reach its capture for this long (the
// audio thread closes the stream, and the forwarder sends what it held).
constexpr auto FLUSH_LIMIT = 2000ms;

// Captures reach the pipeline through one thread of their own, one after the other in the
// order of the key events: a capture's Start, its audio, its Stop. They never wait behind
// commands or downloads, and while the pipeline is busy a capture's audio waits in its own
// queue (the microphone keeps recording), never among another capture's commands. The
// thread ends while the hotkeys rest.
rt::ThreadPool& lane() {
  static auto* pool = new rt::ThreadPool("tw-hotkey", {.core = 0, .max = 1});
  return *pool;
}

}  // namespace

void HotkeyManager::start(AppHandle& app) {
  end_capture(pipeline::cmd::Cancel{});  // one the machine forgot (reset_machine)
  auto [tx, rx] = rt::unbounded<pipeline::PipelineCmd>();
  {
    std::lock_guard lock(mu_);
    capture_.emplace(tx);
  }
  if (auto r = app.states().audio->start_into(app, pipeline::PipelineHandle(tx)); !r)
    (void)app.emit("error", nlohmann::json{{"code", "mic"}, {"message", r.error()}});
  lane().post([&app, pipeline = *app.states().pipeline, rx = std::make_shared<rt::Receiver<pipeline::PipelineCmd>>(
                                                             std::move(rx))]() mutable {
    relay(app, std::move(pipeline), std::move(*rx));
  });
}

void HotkeyManager::stop(AppHandle& app) {
  app.states().audio->stop();
  end_capture(pipeline::cmd::Stop{});
}

void HotkeyManager::end_capture(pipeline::PipelineCmd end) {
  std::optional<rt::Sender<pipeline::PipelineCmd>> capture;
  {
    std::lock_guard lock(mu_);
    capture.swap(capture_);
  }
  if (capture) (void)capture->send(std::move(end));
}

void HotkeyManager::relay(AppHandle& app, pipeline::PipelineHandle pipeline, rt::Receiver<pipeline::PipelineCmd> capture) {
  if (auto started = pipeline.start_capture(); !started) {
    // No pipeline to take the dictation: the user hears of it, and the microphone closes.
    (void)app.emit("error", nlohmann::json{{"code", "pipeline"}, {"message", started.error()}});
    app.states().audio->stop();
    return;
  }
  std::optional<rt::Clock::time_point> flush_end;
  while (true) {
    auto next = flush_end ? capture.recv_for(std::max(*flush_end - rt::Clock::now(), rt::Clock::duration::zero()))
                          : capture.recv();
    if (!next) break;  // the stream closed after the Stop, or the flush took too long
    if (auto* frames = std::get_if<pipeline::cmd::Frames>(&*next)) {
      (void)pipeline.push_frames(std::move(frames->samples));
    } else if (std::holds_alternative<pipeline::cmd::Stop>(*next)) {
      flush_end = rt::Clock::now() + FLUSH_LIMIT;
    } else {
      return;  // forgotten by the machine: the pipeline already closed it
    }
  }
  std::move(pipeline).stop_capture_nowait();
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
  {
    std::lock_guard lock(mu_);
    inner_.machine = HotkeyMachine::Idle;
  }
  end_capture(pipeline::cmd::Cancel{});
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
