#pragma once
// A pill window that records what is done to it, an application handle that offers it with
// a monitor and a scripted pointer, and a fixture that starts every case from the module's
// start state with its background tasks held for the test to run.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "fakes/recording_app.h"
#include "pill/pill.h"
#include "platform/desktop.h"

namespace tw::testing {

// Operations are logged as "show", "hide", "move X,Y", "click-through BOOL",
// "all-workspaces BOOL".
class FakeWindow : public platform::Window {
 public:
  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override { return {}; }
  Result<bool> is_visible() override;
  Result<void> set_position(int x, int y) override;
  Result<platform::Rect> outer_rect() override;
  Result<void> set_visible_on_all_workspaces(bool on) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> set_skip_taskbar(bool) override { return {}; }

  void set_rect(platform::Rect r);
  void set_rect_fails(bool fails);
  void set_visible_fails(bool fails);
  bool visible() const;
  std::vector<std::string> ops() const;
  void clear_ops();
  // Waits (a generous while, for a task on the real runtime) until `pred` holds of the log.
  bool wait_ops(const std::function<bool(const std::vector<std::string>&)>& pred);

 private:
  Result<void> record(std::string op);

  std::string label_ = "pill";
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> ops_;
  platform::Rect rect_{0, 0, 220, 56};
  bool visible_ = false;
  bool rect_fails_ = false;
  bool visible_fails_ = false;
};

class PillApp : public RecordingApp {
 public:
  platform::Window* window(std::string_view label) override;
  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::PointerPosition> pointer_position() override;

  void set_has_window(bool has);
  void set_monitor(std::optional<platform::Monitor> m);
  void set_pointer(std::optional<platform::PointerPosition> p);

  FakeWindow pill;

 private:
  mutable std::mutex mu_;
  bool has_window_ = true;
  std::optional<platform::Monitor> monitor_ = platform::Monitor{{0, 0, 800, 600}, 1.0};
  std::optional<platform::PointerPosition> pointer_;
};

class PillTest : public ::testing::Test {
 protected:
  PillTest();
  ~PillTest() override;

  void set_pill_visible(bool on);
  // Emits the state as the pipeline does, to whatever listens.
  void emit_state(pill::PillState state);
  // Background tasks of `kind` spawned so far and not yet run.
  int held(std::string_view kind) const;
  // Runs the held tasks of `kind` on this thread, in spawn order.
  void run_held(std::string_view kind);
  // Every wait a task asked for, in milliseconds, in order.
  std::vector<long> waits() const { return waits_; }

  config::ConfigState config_;
  PillApp app_;
  // Called before each poll pass with the pass number (1, 2, ...).
  std::function<void(int pass)> on_poll_pass_;

 private:
  std::vector<std::pair<std::string, std::function<void()>>> held_;
  std::vector<long> waits_;
  int poll_passes_ = 0;
};

}  // namespace tw::testing
