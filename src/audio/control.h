#pragma once
// The narrow face of AudioCapture that the engine calls: open the configured microphone
// (waiting at most 5 s for the audio thread) and close it.

#include "common/result.h"
#include "pipeline/handle.h"

namespace tw {
class AppHandle;
}

namespace tw::audio {

class CaptureControl {
 public:
  virtual ~CaptureControl() = default;
  // Opens the configured input device; success or the failure text. Blocks the caller up
  // to 5 s. Any thread.
  virtual Result<void> start(AppHandle& app) = 0;
  // As start, with the stream's samples sent to `frames` instead of the registered
  // pipeline handle (the hotkeys keep each capture's audio apart until its turn). A stand-in
  // that sends no samples may keep the default, which ignores `frames`.
  virtual Result<void> start_into(AppHandle& app, pipeline::PipelineHandle frames) {
    (void)frames;
    return start(app);
  }
  // Asks the audio thread to close the stream; returns at once. Any thread.
  virtual void stop() = 0;
};

}  // namespace tw::audio
