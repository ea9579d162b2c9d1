#include "history/history.h"

namespace tw::history {

nlohmann::ordered_json to_json(const HistoryItem& item) {
  nlohmann::ordered_json j;
  j["id"] = item.id;
  j["timestamp"] = item.timestamp;
  j["rawTranscript"] = item.raw_transcript;
  j["cleanedText"] = item.cleaned_text;
  j["language"] = item.language;
  j["targetApp"] = item.target_app;
  j["durationMs"] = item.duration_ms;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<HistoryItem>& items) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

}  // namespace tw::history
