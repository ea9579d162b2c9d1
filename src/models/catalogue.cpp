#include "models/catalogue.h"

#include "models/files.h"

namespace tw::models {

namespace {

constexpr std::string_view kCpuWeak[] = {"cpu-weak"};
constexpr std::string_view kCpuTypical[] = {"cpu-typical"};
constexpr std::string_view kGpu[] = {"apple-silicon", "nvidia"};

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
    {"base.en-q5", "Base (English, bundled)", "ggml-base.en-q5_1.bin",
     "4baf70dd0d7c4247ba2b81fafd9c01005ac77c2f9ef064e00dcf195d0e2fdd2f",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en-q5_1.bin", kCpuWeak, 59721011, false},
    {"small.en-q5", "Small (English)", "ggml-small.en-q5_1.bin",
     "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q5_1.bin", kCpuTypical, 190098681, false},
    {"small-q5", "Small (multilingual)", "ggml-small-q5_1.bin",
     "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small-q5_1.bin", {}, 190085487, true},
    {"nb-whisper-small", "NB-Vadader Small (norsk)", "nb-whisper-small-ggml.bin",
     "a0fc1555f5bd51044b0ea88bb9b7891e1ee331a8087eddb0afc3a05839db48ab",
     "https://huggingface.co/NbAiLab/nb-whisper-small/resolve/main/ggml-model.bin", {}, 487601984, true},
    {"large-v3-turbo-q5", "Large v3 Turbo (multilingual)", "ggml-large-v3-turbo-q5_0.bin",
     "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin", kGpu, 574041195, true},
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
