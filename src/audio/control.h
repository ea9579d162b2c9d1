#pragma once
// The narrow face of AudioCapture that the engine calls: open the configured microphone
// (waiting at most 5 s for the audio thread) and close it.

#include "common/result.h"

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
  // Asks the audio thread to close the stream; returns at once. Any thread.
  virtual void stop() = 0;
};

}  // namespace tw::audio
