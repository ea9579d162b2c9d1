#pragma once
// An application handle that drops every event, for benchmarks.

#include "platform/app_handle.h"

namespace tw::bench {

class NullApp : public AppHandle {
 public:
  Result<void> emit(std::string_view, const Payload&) override { return {}; }
  ListenerId listen(std::string, Listener) override { return 0; }
  void unlisten(ListenerId) override {}
  Result<void> post_main(std::function<void()> job) override {
    job();
    return {};
  }
  void show_hub() override {}
  void set_tray_text(std::string_view, std::string_view) override {}
  Result<std::filesystem::path> resource_dir() override { return fail("none"); }
  AppStates& states() override { return states_; }

 private:
  AppStates states_;
};

}  // namespace tw::bench
