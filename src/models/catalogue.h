#pragma once
// The fixed catalogue of speech models, compiled into the program. Every function here is
// stateless and may run on any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::models {

struct ModelSpec {
  std::string_view id;  // the id used in settings, commands and "model:progress"
  std::string_view display_name;
  std::string_view file_name;  // the file's name in the user's model folder
  std::string_view sha256;     // of the complete file, 64 lowercase hex characters
  std::string_view download_url;
  std::span<const std::string_view> recommended_for;  // tier names; informational only
  std::uint64_t size_bytes = 0;  // exact size of the complete file
  bool multilingual = false;     // false for the English-only models
};

// In listing order. "base.en-q5" is the default model and the one shipped with the program.
extern const std::array<ModelSpec, 5> REGISTRY;

// The entry whose id equals `id` byte for byte, or nullptr.
const ModelSpec* by_id(std::string_view id);

// One catalogue row as the front end sees it.
struct ModelListEntry {
  std::string id;
  std::string display_name;
  std::uint64_t size_bytes = 0;
  bool multilingual = false;
  bool recommended = false;
  bool downloaded = false;
  bool active = false;
};

// {"id", "displayName", "sizeBytes", "multilingual", "recommended", "downloaded", "active"},
// in that order.
nlohmann::ordered_json to_json(const ModelListEntry& entry);
nlohmann::ordered_json to_json(const std::vector<ModelListEntry>& entries);

// All five entries in catalogue order. `recommended` follows the tier alone (never the
// language); `downloaded` is whether resolve_model_path succeeds, checked on disk afresh.
std::vector<ModelListEntry> list(std::string_view active_id, std::string_view tier);
// As above with another development fallback folder than dev_model_dir().
std::vector<ModelListEntry> list(std::string_view active_id, std::string_view tier,
                                 const std::filesystem::path& dev_dir);

// Always one of the catalogue ids. Norwegian forms pick the Norwegian model on any tier.
std::string recommend_model(std::string_view tier, std::string_view language);

// True when `model_id` is an English-only catalogue model and the language is neither
// empty, "en", "english" nor "auto" (after normalisation).
bool english_only_model_conflict(std::string_view model_id, std::string_view language);

// Surrounding white space removed, ASCII capitals lowered; nothing else changes.
std::string normalize_language(std::string_view language);

}  // namespace tw::models
