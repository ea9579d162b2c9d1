#pragma once
// The pipeline task: the single owner of a dictation from Start to its result. It drains
// the command channel on a thread of its own, one command at a time in sending order, and
// ends when every PipelineHandle is gone (an open capture is then dropped silently).
//
// The app handle and the shared states it reaches (config, history, stt, injection, audio,
// hotkeys, desktop) must outlive the task.

#include <cstdint>
#include <functional>
#include <thread>

#include "pipeline/handle.h"

namespace tw {
class AppHandle;
}

namespace tw::pipeline {

struct RunningTask {
  PipelineHandle handle;
  std::thread thread;  // ends after the last handle is dropped
};

// Creates the channel (capacity 64) and starts the task; the caller joins or detaches it.
// `warm_up`, when given, runs on the task's thread before it takes its first command
// (commands sent meanwhile wait in the channel): one-time work of the utterance steps done
// there ahead of the first dictation also warms what that thread keeps for itself (its
// malloc arena, the runtime's per-thread buffers).
RunningTask start_task(AppHandle& app, std::function<void()> warm_up = {});

// The setup step's form: the task runs detached for the life of the application.
PipelineHandle spawn(AppHandle& app, std::function<void()> warm_up = {});

// One history row for a finished utterance, when its transcript is not empty and history
// is on; an insert failure is only printed.
void record_history(AppHandle& app, const UtteranceResult& result, std::uint64_t duration_ms);

}  // namespace tw::pipeline
