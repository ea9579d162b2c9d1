#include "pill_fixture.h"

#include <chrono>

#include "common/format.h"

namespace tw::testing {

Result<void> FakeWindow::record(std::string op) {
  {
    std::lock_guard lk(mu_);
    ops_.push_back(std::move(op));
  }
  cv_.notify_all();
  return {};
}

Result<void> FakeWindow::show() {
  {
    std::lock_guard lk(mu_);
    visible_ = true;
  }
  return record("show");
}

Result<void> FakeWindow::hide() {
  {
    std::lock_guard lk(mu_);
    visible_ = false;
  }
  return record("hide");
}

Result<bool> FakeWindow::is_visible() {
  std::lock_guard lk(mu_);
  if (visible_fails_) return fail("window is gone");
  return visible_;
}

Result<void> FakeWindow::set_position(int x, int y) {
  {
    std::lock_guard lk(mu_);
    rect_.x = x;
    rect_.y = y;
  }
  return record(tw::format("move {},{}", x, y));
}

Result<platform::Rect> FakeWindow::outer_rect() {
  std::lock_guard lk(mu_);
  if (rect_fails_) return fail("window is gone");
  return rect_;
}

Result<void> FakeWindow::set_visible_on_all_workspaces(bool on) {
  return record(tw::format("all-workspaces {}", on));
}

Result<void> FakeWindow::set_ignore_cursor_events(bool ignore) {
  return record(tw::format("click-through {}", ignore));
}

void FakeWindow::set_rect(platform::Rect r) {
  std::lock_guard lk(mu_);
  rect_ = r;
}

void FakeWindow::set_rect_fails(bool fails) {
  std::lock_guard lk(mu_);
  rect_fails_ = fails;
}

void FakeWindow::set_visible_fails(bool fails) {
  std::lock_guard lk(mu_);
  visible_fails_ = fails;
}

bool FakeWindow::visible() const {
  std::lock_guard lk(mu_);
  return visible_;
}

std::vector<std::string> FakeWindow::ops() const {
  std::lock_guard lk(mu_);
  return ops_;
}

void FakeWindow::clear_ops() {
  std::lock_guard lk(mu_);
  ops_.clear();
}

bool FakeWindow::wait_ops(const std::function<bool(const std::vector<std::string>&)>& pred) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return pred(ops_); });
}

platform::Window* PillApp::window(std::string_view label) {
  std::lock_guard lk(mu_);
  return has_window_ && label == "pill" ? &pill : nullptr;
}

std::optional<platform::Monitor> PillApp::primary_monitor() {
  std::lock_guard lk(mu_);
  return monitor_;
}

std::optional<platform::PointerPosition> PillApp::pointer_position() {
  std::lock_guard lk(mu_);
  return pointer_;
}

void PillApp::set_has_window(bool has) {
  std::lock_guard lk(mu_);
  has_window_ = has;
}

void PillApp::set_monitor(std::optional<platform::Monitor> m) {
  std::lock_guard lk(mu_);
  monitor_ = m;
}

void PillApp::set_pointer(std::optional<platform::PointerPosition> p) {
  std::lock_guard lk(mu_);
  pointer_ = p;
}

PillTest::PillTest() {
  app_.states_.config = &config_;
  pill::testing::reset({
      .spawn = [this](std::string_view kind, std::function<void()> task) {
        held_.emplace_back(std::string(kind), std::move(task));
      },
      .sleep = [this](std::chrono::milliseconds d) {
        waits_.push_back(static_cast<long>(d.count()));
        if (d == std::chrono::milliseconds(100) && on_poll_pass_) on_poll_pass_(++poll_passes_);
      },
  });
}

PillTest::~PillTest() { pill::testing::reset(); }

void PillTest::set_pill_visible(bool on) {
  std::lock_guard lk(config_.mu);
  config_.config.ui.pill_visible = on;
}

void PillTest::emit_state(pill::PillState state) {
  (void)app_.emit("pill:state", pipeline::to_json(pipeline::PillStatePayload{state}));
}

int PillTest::held(std::string_view kind) const {
  int n = 0;
  for (const auto& [k, task] : held_) n += k == kind;
  return n;
}

void PillTest::run_held(std::string_view kind) {
  std::vector<std::function<void()>> to_run;
  std::erase_if(held_, [&](auto& entry) {
    if (entry.first != kind) return false;
    to_run.push_back(std::move(entry.second));
    return true;
  });
  for (auto& task : to_run) task();
}

}  // namespace tw::testing
