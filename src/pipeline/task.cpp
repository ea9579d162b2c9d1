#include "pipeline/task.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/control.h"
#include "common/clock.h"
#include "common/diag.h"
#include "common/format.h"
#include "config/config.h"
#include "history/history.h"
#include "hotkey/control.h"
#include "permissions/permissions.h"
#include "pipeline/events.h"
#include "pipeline/hops.h"
#include "pipeline/utterance.h"
#include "platform/app_handle.h"

namespace tw::pipeline {

namespace {

constexpr std::string_view MIC_OFF_MESSAGE =
    "Microphone is off - turn it on for Tavlo Vadader under System Settings > Privacy & "
    "Security > Microphone";

struct Capture {
  std::vector<float> samples;
  std::optional<std::string> start_app;
};

class Task {
 public:
  Task(AppHandle& app, rt::Receiver<PipelineCmd> rx) : app_(app), rx_(std::move(rx)) {}

  void run() {
    while (auto next = rx_.recv()) std::visit([this](auto& c) { on(c); }, *next);
  }

 private:
  void on(cmd::Start&) {
    if (capture_) return;
    if (!app_.states().test_mode && !permissions::current(app_).mic) return refuse_start();
    capture_ = Capture{{}, frontmost_app(app_)};
    emit_state(app_, PillState::Listening);
  }

  void refuse_start() {
    emit_error(app_, "permission-mic", MIC_OFF_MESSAGE);
    navigate_hub(app_, "Privacy");
    app_.states().audio->stop();
    app_.states().hotkeys->reset_machine();
    emit_state(app_, PillState::Error);
    emit_state(app_, PillState::Idle);
  }

  void on(cmd::Frames& frames) {
    if (!capture_) return;
    emit_level(app_, chunk_rms(frames.samples));
    auto& buf = capture_->samples;
    buf.insert(buf.end(), frames.samples.begin(), frames.samples.end());
  }

  void on(cmd::Stop& stop) {
    if (!capture_) {
      if (stop.reply) stop.reply->send(UtteranceResult{});
      return;
    }
    Capture capture = std::move(*capture_);
    capture_.reset();
    Stopwatch utterance_time;
    UtteranceResult result = process_utterance(app_, std::move(capture.samples), capture.start_app);
    auto duration = utterance_time.elapsed_ms();
    emit_result(app_, {result.raw, result.cleaned, duration, ""});
    record_history(app_, result, duration);
    result.duration_ms = duration;
    if (stop.reply) stop.reply->send(std::move(result));
  }

  void on(cmd::Cancel&) {
    if (!capture_) return;
    capture_.reset();
    emit_state(app_, PillState::Idle);
  }

  AppHandle& app_;
  rt::Receiver<PipelineCmd> rx_;
  std::optional<Capture> capture_;
};

}  // namespace

RunningTask start_task(AppHandle& app, std::function<void()> warm_up) {
  auto [handle, rx] = command_channel();
  std::thread thread([&app, rx = std::move(rx), warm_up = std::move(warm_up)]() mutable {
    if (warm_up) warm_up();
    Task(app, std::move(rx)).run();
  });
  return {std::move(handle), std::move(thread)};
}

PipelineHandle spawn(AppHandle& app, std::function<void()> warm_up) {
  auto task = start_task(app, std::move(warm_up));
  task.thread.detach();
  return std::move(task.handle);
}

void record_history(AppHandle& app, const UtteranceResult& result, std::uint64_t duration_ms) {
  if (result.raw.empty()) return;
  {
    auto& cfg = *app.states().config;
    std::lock_guard lk(cfg.mu);
    if (!cfg.config.history.enabled) return;
  }
  auto row = app.states().history->insert(result.raw, result.cleaned, "",
                                          static_cast<std::int64_t>(duration_ms), result.language);
  if (!row) diag(format("history insert failed: {}", row.error()));
}

}  // namespace tw::pipeline
