#pragma once
// Stand-ins for the two narrow faces of AudioCapture and HotkeyManager that the engine
// calls: they count the calls, and the capture start gives a chosen answer. Thread-safe.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "audio/control.h"
#include "hotkey/control.h"

namespace tw::testing {

class FakeCaptureControl : public audio::CaptureControl {
 public:
  Result<void> start(AppHandle& app) override;
  void stop() override;

  // Nothing: start succeeds; a text: start fails with it.
  void set_start_error(std::optional<std::string> error);

  int starts() const { return starts_.load(); }
  int stops() const { return stops_.load(); }

 private:
  std::mutex mu_;
  std::optional<std::string> start_error_;
  std::atomic<int> starts_ = 0;
  std::atomic<int> stops_ = 0;
};

class FakeMachineControl : public hotkey::MachineControl {
 public:
  void reset_machine() override { resets_.fetch_add(1); }
  int resets() const { return resets_.load(); }

 private:
  std::atomic<int> resets_ = 0;
};

}  // namespace tw::testing
