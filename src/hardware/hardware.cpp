#include "hardware/hardware.h"

#include <optional>
#include <string_view>

#include "common/format.h"
#include "hardware/probes.h"

namespace tw::hardware {

namespace {

// The system this program is built for; the only backend today is Linux.
constexpr std::string_view kOs = "linux";

constexpr std::uint64_t kWeakRamBelow = 8589934592;  // 8 GiB
constexpr std::uint64_t kNvidiaMinMb = 3500;

void choose_tier(HardwareInfo& info, const std::optional<probes::Gpu>& gpu) {
  if (info.os == "macos") {
    info.tier = "apple-silicon";
    info.gpu = "Apple Silicon (integrated)";
    return;
  }
  info.gpu = gpu ? format("{} ({} MB)", gpu->name, gpu->memory_mb) : std::string();
  if (gpu && gpu->memory_mb >= kNvidiaMinMb) {
    info.tier = "nvidia";
  } else if (info.ram > 0 && info.ram < kWeakRamBelow) {
    info.tier = "cpu-weak";
  } else {
    info.tier = "cpu-typical";
  }
}

}  // namespace

HardwareInfo detect() { return detect(Sources{}); }

HardwareInfo detect(const Sources& sources) {
  HardwareInfo info;
  info.os = std::string(kOs);
  info.ram = probes::sysctl_memsize(sources.program_limit);
  if (info.ram == 0) info.ram = probes::meminfo_total(sources.meminfo);
  choose_tier(info, probes::nvidia_gpu(sources.program_limit));
  return info;
}

nlohmann::ordered_json to_json(const HardwareInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["tier"] = info.tier;
  j["gpu"] = info.gpu;
  j["ram"] = info.ram;
  j["os"] = info.os;
  return j;
}

}  // namespace tw::hardware
