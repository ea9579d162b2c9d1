#pragma once
// The speech probe the pipeline uses: the Silero v5 model run by ONNX Runtime on the CPU
// over 16 kHz frames of 512 samples.

#include <memory>
#include <span>

#include "common/result.h"
#include "vad/model.h"
#include "vad/vad.h"

namespace tw::vad {

class SileroProbe final : public SpeechProbe {
 public:
  // A detector in the model's initial state (zero recurrent state, zero context), or the
  // runtime's text for why `model` cannot be loaded. `model` is in the runtime's own
  // format and must outlive the probe. Any thread; the probe is then used by one thread
  // at a time.
  static Result<std::unique_ptr<SileroProbe>> create(
      std::span<const unsigned char> model = silero_model());
  ~SileroProbe() override;

  // The probability for the frame, carrying the recurrent state and the 64 samples of
  // context to the next call; a frame not of FRAME samples or a failed run is an error.
  Result<float> prob(std::span<const float> frame) override;

 private:
  struct Impl;
  explicit SileroProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The runtime's one-time work, done ahead of the first utterance: the shared environment,
// the kernel tables of a first session and the first touch of the inference code, by one
// detector built over `model`, run on a silent frame and dropped. Every utterance still
// builds its own. Any thread; blocks for about as long as a first detector build. The
// runtime's text when it cannot be set up (the gate step then degrades as it would anyway).
Result<void> prewarm(std::span<const unsigned char> model = silero_model());

// Whether the detectors' shared environment exists (made by prewarm() or a first detector).
bool prewarmed();

}  // namespace tw::vad
