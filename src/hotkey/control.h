#pragma once
// The narrow face of HotkeyManager that the engine calls.

namespace tw::hotkey {

class MachineControl {
 public:
  virtual ~MachineControl() = default;
  // Sets the push-to-talk/toggle machine to Idle without stopping anything. Any thread.
  virtual void reset_machine() = 0;
};

}  // namespace tw::hotkey
