#pragma once
// The pipeline under test with real parts around it: the task on its own thread, a
// recording app handle, settings, a SQLite history file, the speech engine, and fakes only
// for the desktop services and the audio and hotkey controls.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "fakes/fake_controls.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "fakes/temp_dir.h"
#include "history/history.h"
#include "pipeline/pipeline.h"
#include "stt/stt.h"

namespace tw::pipeline::testing {

using tw::testing::FakeCaptureControl;
using tw::testing::FakeDesktopServices;
using tw::testing::FakeMachineControl;
using tw::testing::RecordingApp;
using tw::testing::TempDir;

class Rig {
 public:
  // `stt` may be shared between rigs (one server for a whole suite); null gives a new one.
  // `warm_up` is the task's (see start_task).
  explicit Rig(stt::SttEngine* stt = nullptr, std::function<void()> warm_up = {});
  ~Rig();  // drops the handle and waits for the task to end
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  PipelineHandle& handle() { return *handle_; }
  // Changes the settings the task reads.
  template <class F>
  void configure(F&& change) {
    std::lock_guard lk(config.mu);
    change(config.config);
  }

  // Start, the chunks, Stop with a reply; the result.
  UtteranceResult dictate(const std::vector<float>& samples, std::size_t chunk = 1024);
  // Waits until the task has handled everything sent so far (an empty Stop round trip).
  void settle();

  std::vector<std::string> pill_states() const;
  std::vector<history::HistoryItem> history_rows();
  std::string injection_text();

  TempDir tmp{"tw-pipeline"};
  RecordingApp app;
  config::ConfigState config;
  FakeDesktopServices desktop;
  FakeCaptureControl audio;
  FakeMachineControl hotkeys;
  InjectionState injection;
  std::optional<history::HistoryStore> history;

 private:
  std::unique_ptr<stt::SttEngine> own_stt_;
  std::optional<PipelineHandle> handle_;
  std::thread task_;
};

// The lines of standard error that the system printed itself (prefixed or gate lines).
std::vector<std::string> own_lines(const std::string& captured);

}  // namespace tw::pipeline::testing
