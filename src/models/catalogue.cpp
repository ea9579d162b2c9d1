#include "models/catalogue.h"

#include "models/files.h"

namespace tw::models {

namespace {

constexpr std::string_view kCpuWeak[] = {"cpu-weak"};
constexpr std::string_view kCpuTypical[] = {"cpu-typical"};
constexpr std::string_view kGpu[] = {"apple-silicon", "nvidia"};
constexpr std::span<const std::string_view> kNone{};

bool gpu_tier(std::string_view tier) { return tier == "apple-silicon" || tier == "nvidia"; }

// The catalogue's choice for a tier when the language is left out.
std::string_view tier_pick(std::string_view tier) {
  if (gpu_tier(tier)) return "large-v3-turbo-q5";
  if (tier == "cpu-weak") return "base.en-q5";
  return "small.en-q5";
}

bool norwegian(std::string_view lang) {
  for (std::string_view form : {"no", "nb", "nn", "nob", "nno", "norsk", "norwegian"})
    if (lang == form) return true;
  return false;
}

}  // namespace

const std::array<ModelSpec, 5> REGISTRY{{
#define TW_MODEL(id, name, file, sha256, url, tiers, size, multilingual) \
  {id, name, file, sha256, url, tiers, size, multilingual},
#include "models/registry.def"
#undef TW_MODEL
}};

const ModelSpec* by_id(std::string_view id) {
  for (const auto& entry : REGISTRY)
    if (entry.id == id) return &entry;
  return nullptr;
}

nlohmann::ordered_json to_json(const ModelListEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["displayName"] = e.display_name;
  j["sizeBytes"] = e.size_bytes;
  j["multilingual"] = e.multilingual;
  j["recommended"] = e.recommended;
  j["downloaded"] = e.downloaded;
  j["active"] = e.active;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<ModelListEntry>& entries) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const auto& e : entries) all.push_back(to_json(e));
  return all;
}

std::vector<ModelListEntry> list(std::string_view active_id, std::string_view tier) {
  return list(active_id, tier, dev_model_dir());
}

std::vector<ModelListEntry> list(std::string_view active_id, std::string_view tier,
                                 const std::filesystem::path& dev_dir) {
  std::vector<ModelListEntry> out;
  out.reserve(REGISTRY.size());
  std::string_view pick = tier_pick(tier);
  for (const auto& entry : REGISTRY) {
    out.push_back({.id = std::string(entry.id),
                   .display_name = std::string(entry.display_name),
                   .size_bytes = entry.size_bytes,
                   .multilingual = entry.multilingual,
                   .recommended = entry.id == pick,
                   .downloaded = resolve_model_path(entry.id, dev_dir).has_value(),
                   .active = entry.id == active_id});
  }
  return out;
}

std::string recommend_model(std::string_view tier, std::string_view language) {
  std::string lang = normalize_language(language);
  if (norwegian(lang)) return "nb-whisper-small";
  if (lang == "en" || lang == "english") return std::string(tier_pick(tier));
  return gpu_tier(tier) ? "large-v3-turbo-q5" : "small-q5";
}

bool english_only_model_conflict(std::string_view model_id, std::string_view language) {
  std::string lang = normalize_language(language);
  if (lang.empty() || lang == "en" || lang == "english" || lang == "auto") return false;
  const ModelSpec* entry = by_id(model_id);
  return entry != nullptr && !entry->multilingual;
}

}  // namespace tw::models
