#pragma once
// An audio input layer driven by the test: devices with scripted names and default
// configurations, builds and starts that fail or wait until released, and the open
// stream's callbacks fired from the test thread as the layer's callback thread would.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.h"

namespace tw::testing {

struct ScriptedDevice {
  ScriptedDevice(std::string n = "mic",
                 platform::InputConfig c = {1, 16000, platform::SampleFormat::F32})
      : name(std::move(n)), config(c) {}

  std::string name;
  bool name_unreadable = false;
  Result<platform::InputConfig> config;
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
};

class ScriptedAudio {
 public:
  // What the hosts of factory() see; set before the start that should see it.
  std::vector<ScriptedDevice> devices;
  std::optional<std::size_t> default_device = 0;
  std::optional<std::string> enumerate_error;

  platform::HostFactory factory();

  // While held, a build waits until released (a device that does not answer).
  void hold_builds();
  void release_builds();

  // Fires the open stream's callbacks; false when no stream is open and playing.
  bool feed(platform::SampleBuffer buffer);
  bool fail(const std::string& error);

  // Waits until `n` streams are open; false after 5 s.
  bool wait_open(int n);
  int hosts_made() const;
  // "build <name>", "play <name>", "close <name>", in order.
  std::vector<std::string> log() const;

  // Used by the scripted streams.
  struct Shared;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

struct ScriptedAudio::Shared {
  mutable std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
  int hosts = 0;
  int open = 0;
  std::vector<std::string> log;
  platform::DataCallback data;
  platform::ErrorCallback error;
};

}  // namespace tw::testing
