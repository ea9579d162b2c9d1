#pragma once
// What AudioCapture needs around it in a test: an application handle whose states hold
// the settings and a pipeline stand-in, whose receiver the test reads.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "fakes/recording_app.h"
#include "pipeline/handle.h"

namespace tw::testing {

struct CaptureRig {
  CaptureRig() {
    app.states_.config = &config;
    app.states_.pipeline = &pipeline;
  }
  void set_device_name(std::optional<std::string> name) {
    config.config.audio.input_device_id = std::move(name);
  }
  // The samples of the next Frames within `wait`, skipping other commands.
  std::optional<std::vector<float>> next_frames(std::chrono::milliseconds wait) {
    while (auto cmd = rx.recv_for(wait)) {
      if (auto* f = std::get_if<pipeline::cmd::Frames>(&*cmd)) return std::move(f->samples);
    }
    return std::nullopt;
  }

  RecordingApp app;
  config::ConfigState config;
  std::pair<pipeline::PipelineHandle, rt::Receiver<pipeline::PipelineCmd>> channel =
      pipeline::command_channel();
  pipeline::PipelineHandle& pipeline = channel.first;
  rt::Receiver<pipeline::PipelineCmd>& rx = channel.second;
};

}  // namespace tw::testing
