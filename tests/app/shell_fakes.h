#pragma once
// Stand-ins for the desktop layer in the shell's tests: a window that records what is
// done to it, and a desktop that owns such windows, records pages' events, tray calls and
// exits, and runs posted jobs at once on the posting thread when `main` says it is the
// main thread (otherwise it queues them for run_posted()).

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace tw::testing {

class RecordingWindow : public platform::Window {
 public:
  explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<void> show() override {
    visible = true;
    return record("show");
  }
  Result<void> hide() override {
    visible = false;
    return record("hide");
  }
  Result<void> focus() override { return record("focus"); }
  Result<bool> is_visible() override { return visible; }
  Result<void> set_position(int, int) override { return record("position"); }
  Result<platform::Rect> outer_rect() override { return platform::Rect{}; }
  Result<void> set_visible_on_all_workspaces(bool on) override { return record(on ? "sticky" : "unsticky"); }
  Result<void> set_ignore_cursor_events(bool on) override { return record(on ? "click-through" : "clickable"); }
  Result<void> set_skip_taskbar(bool skip) override { return record(skip ? "skip-taskbar" : "taskbar"); }

  std::vector<std::string> ops;
  bool visible = false;
  bool fails = false;  // every operation fails (after being recorded)

 private:
  Result<void> record(const char* op) {
    ops.emplace_back(op);
    if (fails) return fail("window operation refused");
    return {};
  }
  std::string label_;
};

class StubDesktop : public platform::Desktop {
 public:
  StubDesktop() : main_id_(std::this_thread::get_id()) {}

  Result<void> create_window(const platform::WindowSpec& spec) override {
    windows_[spec.label] = std::make_unique<RecordingWindow>(spec.label);
    return {};
  }
  platform::Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  RecordingWindow* recording(std::string_view label) { return static_cast<RecordingWindow*>(window(label)); }
  Result<void> create_tray(const platform::TraySpec& spec) override {
    trays.push_back(spec);
    if (tray_error) return fail(*tray_error);
    return {};
  }
  void set_tray_text(std::string_view tooltip, std::string_view title) override {
    std::lock_guard lock(mu);
    tray_texts.emplace_back(tooltip, title);
  }
  std::optional<platform::Monitor> primary_monitor() override { return platform::Monitor{{0, 0, 800, 600}, 1.5}; }
  std::optional<platform::PointerPosition> pointer_position() override { return platform::PointerPosition{3, 4}; }
  Result<void> emit_to_pages(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu);
    page_events.emplace_back(std::string(event), std::move(payload_json));
    if (pages_fail) return fail("no window to deliver to");
    return {};
  }
  Result<void> post_main(std::function<void()> job) override {
    std::lock_guard lock(mu);
    if (loop_gone) return fail("event loop is gone");
    posted.push_back(std::move(job));
    return {};
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_id_; }
  int run(std::function<void()> on_ready) override {
    on_ready();
    return 0;
  }
  void exit(int status) override { exits.push_back(status); }

  // Runs the jobs posted so far, on the calling thread.
  void run_posted() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu);
      jobs.swap(posted);
    }
    for (auto& job : jobs) job();
  }

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> page_events;
  std::vector<std::pair<std::string, std::string>> tray_texts;
  std::vector<platform::TraySpec> trays;
  std::optional<std::string> tray_error;
  std::deque<std::function<void()>> posted;
  std::vector<int> exits;
  bool pages_fail = false;
  bool loop_gone = false;

 private:
  std::thread::id main_id_;
  std::map<std::string, std::unique_ptr<RecordingWindow>> windows_;
};

}  // namespace tw::testing
