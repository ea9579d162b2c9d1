#include "pipeline/rig.h"

#include <sqlite3.h>

#include <sstream>

#include <gtest/gtest.h>


namespace tw::pipeline::testing {

namespace {

history::HistoryStore open_store(const std::filesystem::path& file) {
  sqlite3* conn = nullptr;
  if (sqlite3_open(file.c_str(), &conn) != SQLITE_OK) throw std::runtime_error("sqlite open failed");
  auto store = history::HistoryStore::init(conn);
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

}  // namespace

Rig::Rig(stt::SttEngine* stt, std::function<void()> warm_up) {
  history = open_store(tmp / "tavlo.db");
  if (!stt) {
    own_stt_ = std::make_unique<stt::SttEngine>();
    stt = own_stt_.get();
  }
  // Cleanup off unless a test asks for it, so nothing reaches for a real Ollama.
  config.config.cleanup.intensity = config::CleanupIntensity::None;
  config.config.cleanup.ollama_url = "http://127.0.0.1:9";
  auto& s = app.states_;
  s.config = &config;
  s.history = &*history;
  s.stt = stt;
  s.injection = &injection;
  s.audio = &audio;
  s.hotkeys = &hotkeys;
  s.desktop = &desktop;
  auto running = start_task(app, std::move(warm_up));
  handle_.emplace(std::move(running.handle));
  task_ = std::move(running.thread);
  s.pipeline = &*handle_;
}

Rig::~Rig() {
  app.states_.pipeline = nullptr;
  handle_.reset();
  task_.join();
  app.drain_main();
}

UtteranceResult Rig::dictate(const std::vector<float>& samples, std::size_t chunk) {
  EXPECT_TRUE(handle().start_capture().has_value());
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    std::size_t n = std::min(chunk, samples.size() - at);
    EXPECT_TRUE(handle().push_frames({samples.begin() + at, samples.begin() + at + n}).has_value());
  }
  auto result = handle().stop_capture();
  EXPECT_TRUE(result.has_value()) << result.error();
  app.drain_main();
  return result.value_or(UtteranceResult{});
}

void Rig::settle() {
  EXPECT_TRUE(handle().stop_capture().has_value());
  app.drain_main();
}

std::vector<std::string> Rig::pill_states() const {
  std::vector<std::string> out;
  for (auto& e : app.events_named("pill:state")) out.push_back(e.payload.at("state").get<std::string>());
  return out;
}

std::vector<history::HistoryItem> Rig::history_rows() {
  auto rows = history->list(std::nullopt, 100);
  EXPECT_TRUE(rows.has_value()) << rows.error();
  return rows.value_or(std::vector<history::HistoryItem>{});
}

std::string Rig::injection_text() {
  std::lock_guard lk(injection.mu);
  return injection.text;
}

std::vector<std::string> own_lines(const std::string& captured) {
  std::vector<std::string> out;
  std::istringstream in(captured);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("tavlo-whisper: ") || line.starts_with("VAD ")) out.push_back(line);
  return out;
}

}  // namespace tw::pipeline::testing
