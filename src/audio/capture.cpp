#include "audio/capture.h"

#include <pthread.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/diag.h"
#include "config/config.h"
#include "platform/app_handle.h"

namespace tw::audio {

namespace {

[[noreturn]] void fatal(const char* message) {
  diag(message);
  std::abort();
}

rt::Sender<Ctl> spawn_control(platform::HostFactory host) {
  auto [tx, rx] = rt::unbounded<Ctl>();
  try {
    std::thread([rx = std::move(rx), host = std::move(host)]() mutable {
      // The kernel keeps 15 characters of a thread name.
      pthread_setname_np(pthread_self(), "tw-audio-contro");
      control_loop(std::move(rx), std::move(host));
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn audio control thread");
  }
  return std::move(tx);
}

}  // namespace

AudioCapture::AudioCapture(CaptureOptions options)
    : options_(std::move(options)), tx_(spawn_control(options_.host)) {}

Result<void> AudioCapture::start(AppHandle& app) { return start_into(app, *app.states().pipeline); }

Result<void> AudioCapture::start_into(AppHandle& app, pipeline::PipelineHandle frames) {
  if (app.states().test_mode) return {};
  std::optional<std::string> device;
  {
    std::lock_guard lk(app.states().config->mu);
    device = app.states().config->config.audio.input_device_id;
  }
  auto [reply_tx, reply_rx] = rt::oneshot<Result<void>>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto args = std::make_unique<StartArgs>(StartArgs{&app, std::move(device), std::move(frames),
                                                    std::move(reply_tx), abandoned});

  std::lock_guard lk(mu_);
  if (!tx_.send(ctl::Start{std::move(args)})) {
    return Failure("audio control thread is not running");
  }
  if (auto reply = reply_rx.recv_for(options_.reply_deadline)) return std::move(*reply);
  abandoned->store(true);
  (void)tx_.send(ctl::Stop{});
  return Failure("audio device did not respond within 5s; check the microphone");
}

void AudioCapture::prepare(AppHandle& app) {
  if (app.states().test_mode) return;
  std::lock_guard lk(mu_);
  (void)tx_.send(ctl::Prepare{});
}

void AudioCapture::stop() {
  std::lock_guard lk(mu_);
  (void)tx_.send(ctl::Stop{});
}

}  // namespace tw::audio
