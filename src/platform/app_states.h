#pragma once
// The application's shared states, one instance of each, reached "by type" by every command
// and task through AppHandle::states(), and the mode the process runs in. The shell (or a
// test) owns the objects and fills these fields before anything runs; a null pointer means
// the state is not registered, which is a programming error of the caller, not a runtime
// condition to handle.
//
// Only forward declarations here, so the platform layer depends on no module above it.

namespace tw {

class Autostart;

namespace config {
struct ConfigState;
}
namespace history {
class HistoryStore;
}
namespace stt {
class SttEngine;
}
namespace pipeline {
class PipelineHandle;
struct InjectionState;
}  // namespace pipeline
namespace audio {
class CaptureControl;
}
namespace hotkey {
class MachineControl;
}
namespace platform {
class DesktopServices;
}

struct AppStates {
  config::ConfigState* config = nullptr;
  history::HistoryStore* history = nullptr;  // behind its own mutex
  stt::SttEngine* stt = nullptr;
  pipeline::PipelineHandle* pipeline = nullptr;  // clone it before use
  pipeline::InjectionState* injection = nullptr;
  audio::CaptureControl* audio = nullptr;    // AudioCapture
  hotkey::MachineControl* hotkeys = nullptr;  // HotkeyManager
  platform::DesktopServices* desktop = nullptr;
  Autostart* autostart = nullptr;  // launch at login, for the settings commands

  // Test mode: TW_TEST_SCRIPT is set. Read once at start-up, before anything runs; no module
  // reads the variable itself.
  bool test_mode = false;
};

}  // namespace tw
