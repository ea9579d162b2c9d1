#include "pipeline/handle.h"

namespace tw::pipeline {

namespace {
constexpr const char* NOT_RUNNING = "pipeline task is not running";
}

Result<void> PipelineHandle::send(PipelineCmd cmd) const {
  if (!tx_.send(std::move(cmd))) return fail(NOT_RUNNING);
  return {};
}

Result<void> PipelineHandle::start_capture() const { return send(cmd::Start{}); }

Result<void> PipelineHandle::push_frames(std::vector<float> chunk) const {
  return send(cmd::Frames{std::move(chunk)});
}

Result<void> PipelineHandle::cancel() const { return send(cmd::Cancel{}); }

Result<UtteranceResult> PipelineHandle::stop_capture() const {
  auto [reply, answer] = rt::oneshot<UtteranceResult>();
  if (auto sent = send(cmd::Stop{std::move(reply)}); !sent) return fail(sent.error());
  auto result = answer.recv();
  if (!result) return fail("pipeline dropped the utterance");
  return std::move(*result);
}

void PipelineHandle::stop_capture_nowait() && {
  // The caller's copy ends with the call (it is an rvalue), as the task expects of a
  // fire-and-forget stop.
  (void)send(cmd::Stop{});
}

}  // namespace tw::pipeline
