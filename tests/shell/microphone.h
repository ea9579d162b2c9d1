#pragma once
// A microphone of the test's own on the test desktop's audio server (a pipe source, so
// concurrent tests never share a FIFO), and speech played into it at real-time speed.

#include <filesystem>
#include <string>
#include <vector>

#include "audio/pulse_source.h"
#include "shell/support.h"

namespace tw::shell::testing {

class Microphone {
 public:
  static constexpr unsigned kRate = 16000;

  explicit Microphone(const std::string& tag);
  bool ok() const { return source_.loaded(); }
  // PULSE_SOURCE for the program: its default input is this microphone.
  EnvChanges env() const { return {{"PULSE_SOURCE", source_.name()}}; }
  // Writes 16 kHz samples as the device would deliver them, 20 ms at a time, at real-time
  // speed; returns after the last.
  void play(const std::vector<float>& samples);

 private:
  TempDir dir_{"tw-shell-mic"};
  tw::testing::PipeSource source_;
};

}  // namespace tw::shell::testing
