#include "fakes/recording_app.h"

#include <future>

namespace tw::testing {

RecordingApp::RecordingApp() {
  std::promise<std::thread::id> id;
  auto f = id.get_future();
  main_ = std::thread([this, &id] {
    id.set_value(std::this_thread::get_id());
    main_loop();
  });
  main_id_ = f.get();
}

RecordingApp::~RecordingApp() {
  {
    std::lock_guard lk(main_mu_);
    stopping_ = true;
  }
  main_cv_.notify_all();
  main_.join();
}

Result<void> RecordingApp::emit(std::string_view event, const Payload& payload) {
  std::vector<Listener> to_call;
  {
    std::lock_guard lk(mu_);
    events_.push_back({std::string(event), nlohmann::json(payload), payload.dump()});
    for (auto& [id, l] : listeners_)
      if (l.first == event) to_call.push_back(l.second);
    if (emit_fails_) return fail("no listeners reachable");
  }
  for (auto& fn : to_call) fn(payload);
  return {};
}

AppHandle::ListenerId RecordingApp::listen(std::string event, Listener fn) {
  std::lock_guard lk(mu_);
  auto id = next_id_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(fn)));
  return id;
}

void RecordingApp::unlisten(ListenerId id) {
  std::lock_guard lk(mu_);
  listeners_.erase(id);
}

Result<void> RecordingApp::post_main(std::function<void()> job) {
  {
    std::lock_guard lk(main_mu_);
    if (post_fails_) return fail("event loop is gone");
    jobs_.push_back(std::move(job));
  }
  main_cv_.notify_all();
  return {};
}

void RecordingApp::show_hub() {
  // As the application's: off the main thread the request goes there by post, so it is
  // dropped once the loop takes no more jobs.
  {
    std::lock_guard lk(main_mu_);
    if (post_fails_ && !on_main_thread()) return;
  }
  std::lock_guard lk(mu_);
  ++hub_;
}

void RecordingApp::set_tray_text(std::string_view tooltip, std::string_view title) {
  std::lock_guard lk(mu_);
  tray_.emplace_back(std::string(tooltip), std::string(title));
}

Result<std::filesystem::path> RecordingApp::resource_dir() {
  std::lock_guard lk(mu_);
  if (!resource_dir_) return fail("no resource directory");
  return *resource_dir_;
}

void RecordingApp::set_resource_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lk(mu_);
  resource_dir_ = std::move(dir);
}

void RecordingApp::set_post_fails(bool fails) {
  std::lock_guard lk(main_mu_);
  post_fails_ = fails;
}

void RecordingApp::set_emit_fails(bool fails) {
  std::lock_guard lk(mu_);
  emit_fails_ = fails;
}

std::vector<RecordedEvent> RecordingApp::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::vector<RecordedEvent> RecordingApp::events_named(std::string_view name) const {
  std::lock_guard lk(mu_);
  std::vector<RecordedEvent> out;
  for (auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::pair<std::string, std::string>> RecordingApp::tray_texts() const {
  std::lock_guard lk(mu_);
  return tray_;
}

int RecordingApp::hub_shown() const {
  std::lock_guard lk(mu_);
  return hub_;
}

void RecordingApp::drain_main() {
  std::promise<void> done;
  auto f = done.get_future();
  (void)post_main([&] { done.set_value(); });
  f.wait();
}

void RecordingApp::main_loop() {
  std::unique_lock lk(main_mu_);
  for (;;) {
    main_cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    job();
    lk.lock();
  }
}

}  // namespace tw::testing
