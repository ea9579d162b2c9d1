#pragma once
// HotkeyManager: registers the push-to-talk and toggle bindings of the settings with the
// hotkey layer, keeps their status for the hub, and turns shortcut events into capture
// starts and stops through the push-to-talk/toggle machine.
//
// Threads: register_from_config, on_shortcut, suspend and status on the main thread (the
// layer's calls and the microphone start happen there); reset_machine on any thread. The
// manager's lock is only held for short reads and writes, never across a call out.

#include <memory>
#include <mutex>
#include <optional>

#include "hotkey/control.h"
#include "hotkey/hotkey.h"
#include "platform/hotkeys.h"
#include "pipeline/handle.h"
#include "rt/channel.h"
#include "rt/runtime.h"

namespace tw {
class AppHandle;
}

namespace tw::hotkey {

struct Inner {
  HotkeyStatus status;
  std::optional<platform::Shortcut> ptt_shortcut;
  std::optional<platform::Shortcut> toggle_shortcut;
  HotkeyMachine machine = HotkeyMachine::Idle;
};

class HotkeyManager : public MachineControl {
 public:
  // The layer must outlive the manager.
  explicit HotkeyManager(platform::HotkeyLayer& layer);

  // Re-registers both bindings from app.states().config, stores the status, emits
  // "hotkeys:status" (a failed emit is ignored) and returns the status. The machine's
  // state is kept, so a running capture goes on.
  HotkeyStatus register_from_config(AppHandle& app);

  // Runs the machine for one event of the layer. A start opens the microphone
  // (app.states().audio, blocking up to 5 s) and then asks the pipeline to open a
  // capture even when the microphone failed ("error" {code "mic"} is emitted then); a
  // stop closes the microphone and sends the pipeline a Stop without waiting.
  void on_shortcut(AppHandle& app, const platform::Shortcut& shortcut, platform::ShortcutState state);

  // Ends an active capture, unregisters everything; the stored status stays as it was.
  void suspend(AppHandle& app);

  void reset_machine() override;
  HotkeyStatus status() const;
  HotkeyMachine machine() const;

  // Asks the pipeline to open a capture, result ignored.
  static void dispatch(pipeline::PipelineHandle pipeline);

 private:
  std::optional<MachineEvent> classify(const platform::Shortcut& shortcut, platform::ShortcutState state) const;
  Action advance(MachineEvent event);
  void start(AppHandle& app);
  void stop(AppHandle& app);
  BindingStatus register_binding(const std::string& binding, std::optional<platform::Shortcut>& registered);
  // Ends the open capture's queue with `end` (Stop: its audio, then its Stop, go to the
  // pipeline; Cancel: nothing more goes).
  void end_capture(pipeline::PipelineCmd end);
  // The lane's job for one capture: its Start, its audio as it comes, its Stop.
  static void relay(AppHandle& app, pipeline::PipelineHandle pipeline, rt::Receiver<pipeline::PipelineCmd> capture);

  platform::HotkeyLayer& layer_;
  mutable std::mutex mu_;
  Inner inner_;
  // The open capture's queue, the microphone's samples and then its end.
  std::optional<rt::Sender<pipeline::PipelineCmd>> capture_;
};

}  // namespace tw::hotkey
