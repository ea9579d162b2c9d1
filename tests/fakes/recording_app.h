#pragma once
// An AppHandle for tests: records every emitted event, tray text and hub request, runs
// listeners like the real one, and runs posted main-thread jobs on a thread of its own
// that stands in for the UI thread.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/app_handle.h"

namespace tw::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;  // for comparisons with json literals
  std::string text;        // the payload as sent, in its own key order
};

class RecordingApp : public AppHandle {
 public:
  RecordingApp();
  ~RecordingApp() override;

  Result<void> emit(std::string_view event, const Payload& payload) override;
  ListenerId listen(std::string event, Listener fn) override;
  void unlisten(ListenerId id) override;
  Result<void> post_main(std::function<void()> job) override;
  void show_hub() override;
  void set_tray_text(std::string_view tooltip, std::string_view title) override;
  Result<std::filesystem::path> resource_dir() override;
  AppStates& states() override { return states_; }

  // Test controls. Tests fill the states they need before the code under test runs.
  AppStates states_;
  void set_resource_dir(std::optional<std::filesystem::path> dir);
  void set_emit_fails(bool fails);
  // While set, post_main refuses jobs with "event loop is gone".
  void set_post_fails(bool fails);

  // What was recorded so far.
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> tray_texts() const;
  int hub_shown() const;
  bool on_main_thread() const { return std::this_thread::get_id() == main_id_; }

  // Waits until every job posted so far has run on the stand-in main thread.
  void drain_main();

 private:
  void main_loop();

  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
  std::vector<std::pair<std::string, std::string>> tray_;
  std::map<ListenerId, std::pair<std::string, Listener>> listeners_;
  ListenerId next_id_ = 1;
  int hub_ = 0;
  bool emit_fails_ = false;
  bool post_fails_ = false;
  std::optional<std::filesystem::path> resource_dir_;

  std::mutex main_mu_;
  std::condition_variable main_cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread main_;
  std::thread::id main_id_;
};

}  // namespace tw::testing
