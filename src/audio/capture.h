#pragma once
// AudioCapture owns the microphone. Its thread "tw-audio-control" opens and closes the one
// input stream on request; start waits at most the reply deadline (5 s) for the answer.
// While a stream is open the layer's callback thread converts each buffer to mono floats
// (ingest.h) for that stream's forwarder thread (forwarder.h).
//
// Threads: start and stop from any thread. start holds the instance's mutex until the
// answer or the deadline, so starts are serialised and a concurrent stop waits.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "audio/control.h"
#include "pipeline/handle.h"
#include "platform/audio_input.h"
#include "rt/channel.h"
#include "rt/oneshot.h"

namespace tw::audio {

struct StartArgs {
  AppHandle* app_handle = nullptr;         // the stream error handler emits through it
  std::optional<std::string> device_name;  // audio.inputDeviceId when the start was asked
  pipeline::PipelineHandle pipeline_handle;
  rt::OneshotSender<Result<void>> reply;
  std::shared_ptr<std::atomic<bool>> abandoned;  // set once the requester stopped waiting
};

namespace ctl {
struct Start {
  std::unique_ptr<StartArgs> args;
};
struct Stop {};
struct Prepare {};  // make the host now, before any start needs it
}  // namespace ctl
using Ctl = std::variant<ctl::Start, ctl::Stop, ctl::Prepare>;

// The body of "tw-audio-control": serves `rx` until every sender is gone, then closes the
// open stream. One host from `host` serves start after start; a start makes a fresh one
// (at most one) when its device is missing or the previous start failed.
void control_loop(rt::Receiver<Ctl> rx, platform::HostFactory host);

// The stream error handler: one line on stderr and an "error" event with code "mic";
// the stream stays open.
void on_stream_error(AppHandle& app, const std::string& error);

struct CaptureOptions {
  platform::HostFactory host = platform::portaudio_host;
  std::chrono::milliseconds reply_deadline = std::chrono::seconds(5);
};

class AudioCapture final : public CaptureControl {
 public:
  // Starts the control thread; a thread that cannot be started ends the process with
  // "failed to spawn audio control thread".
  explicit AudioCapture(CaptureOptions options = {});

  Result<void> start(AppHandle& app) override;
  Result<void> start_into(AppHandle& app, pipeline::PipelineHandle frames) override;
  void stop() override;
  // Brings the input layer up on the audio thread now, so that the first start does not
  // wait for it; returns at once. Nothing in test mode (AppStates::test_mode).
  void prepare(AppHandle& app);

 private:
  CaptureOptions options_;
  std::mutex mu_;
  rt::Sender<Ctl> tx_;
};

}  // namespace tw::audio
