#pragma once
// Stand-ins for the hotkey layer and the microphone, recording what the manager asks.

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/control.h"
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
  void stop() override { ++stops; }

  std::optional<std::string> start_error;
  std::atomic<int> starts = 0;
  std::atomic<int> stops = 0;
};

}  // namespace tw::testing
