#pragma once
// Stand-ins for the hotkey layer and the microphone, recording what the manager asks.

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/control.h"
#include "pipeline/handle.h"
#include "platform/hotkeys.h"

namespace tw::testing {

class FakeHotkeyLayer : public platform::HotkeyLayer {
 public:
  void set_handler(Handler h) override { handler = std::move(h); }
  Result<void> register_shortcut(const platform::Shortcut& s) override {
    if (taken.contains(platform::to_string(s))) return fail("taken by another program");
    registered.push_back(s);
    return {};
  }
  Result<void> unregister_all() override {
    ++unregisters;
    registered.clear();
    return fail("unregistering is refused here, and that must not matter");
  }

  Handler handler;
  std::vector<platform::Shortcut> registered;
  std::set<std::string> taken;  // canonical texts the layer refuses
  int unregisters = 0;
};

class FakeMicrophone : public audio::CaptureControl {
 public:
  Result<void> start(AppHandle&) override {
    ++starts;
    if (start_error) return fail(*start_error);
    return {};
  }
  // As a stream's forwarder does: the capture's first samples right away and its last
  // ones when the stream closes, each chunk holding the capture's number.
  Result<void> start_into(AppHandle& app, pipeline::PipelineHandle frames) override {
    auto r = start(app);
    if (r) {
      (void)frames.push_frames({static_cast<float>(starts.load())});
      forwarder.emplace(std::move(frames));
    }
    return r;
  }
  void stop() override {
    ++stops;
    if (forwarder) (void)forwarder->push_frames({static_cast<float>(starts.load())});
    forwarder.reset();
  }

  std::optional<std::string> start_error;
  std::optional<pipeline::PipelineHandle> forwarder;
  std::atomic<int> starts = 0;
  std::atomic<int> stops = 0;
};

}  // namespace tw::testing
