#pragma once
// The pipeline task's command channel: the commands, the result of one utterance, and
// PipelineHandle, the sending side that the hotkey machine, the audio forwarder and the
// listening commands use.
//
// Threads: a PipelineHandle may be copied and used from any thread; every copy sends into
// the same bounded channel (capacity 64), and a send waits while 64 commands are queued.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "rt/channel.h"
#include "rt/oneshot.h"

namespace tw::pipeline {

inline constexpr std::size_t CHANNEL_CAPACITY = 64;

struct UtteranceResult {
  std::string raw;       // the transcript, trimmed
  std::string cleaned;   // the text chosen for insertion
  std::string language;  // as the speech server reported it, possibly empty
  std::uint64_t duration_ms = 0;

  bool operator==(const UtteranceResult&) const = default;
};

namespace cmd {
struct Start {};
struct Frames {
  std::vector<float> samples;  // 16 kHz mono, any length
};
struct Stop {
  std::optional<rt::OneshotSender<UtteranceResult>> reply;
};
struct Cancel {};
}  // namespace cmd

using PipelineCmd = std::variant<cmd::Start, cmd::Frames, cmd::Stop, cmd::Cancel>;

class PipelineHandle {
 public:
  explicit PipelineHandle(rt::Sender<PipelineCmd> tx) : tx_(std::move(tx)) {}

  // Each fails with "pipeline task is not running" when the task has ended.
  Result<void> start_capture() const;
  Result<void> push_frames(std::vector<float> chunk) const;
  Result<void> cancel() const;
  // Waits for the utterance to be processed; also "pipeline dropped the utterance" when
  // the task ended without answering.
  Result<UtteranceResult> stop_capture() const;
  // Sends Stop without a reply and gives up this copy; a closed channel is ignored.
  void stop_capture_nowait() &&;

 private:
  Result<void> send(PipelineCmd cmd) const;
  mutable rt::Sender<PipelineCmd> tx_;
};

// A bounded channel of the pipeline's capacity, for the task and for tests that stand in
// for it.
inline std::pair<PipelineHandle, rt::Receiver<PipelineCmd>> command_channel() {
  auto [tx, rx] = rt::channel<PipelineCmd>(CHANNEL_CAPACITY);
  return {PipelineHandle(std::move(tx)), std::move(rx)};
}

}  // namespace tw::pipeline
