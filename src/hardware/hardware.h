#pragma once
// Hardware tier detection: sorts the machine into "apple-silicon", "nvidia", "cpu-weak" or
// "cpu-typical" for the model recommendation. Runs `sysctl -n hw.memsize` and `nvidia-smi`
// on every call (nothing is cached) and never fails: what cannot be found is 0 or "".

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tw::hardware {

struct HardwareInfo {
  std::string tier;
  std::string gpu;    // "{name} ({MB} MB)" of the first NVIDIA card, or ""
  std::uint64_t ram = 0;  // physical memory in bytes, 0 when unknown
  std::string os;     // the build target's system name: "linux" here
};

struct Sources {
  // Read for MemTotal when sysctl reports no memory size (Linux has no hw.memsize).
  std::filesystem::path meminfo = "/proc/meminfo";
  // Each program still running after this long is killed and counts as failed (a hung
  // nvidia-smi of a broken driver would otherwise hold up every caller).
  std::chrono::milliseconds program_limit{5000};
};

// Blocks the calling thread while both programs run, each for at most
// Sources::program_limit. Any thread; calls are independent of each other.
HardwareInfo detect();
HardwareInfo detect(const Sources& sources);

// {"tier", "gpu", "ram", "os"}, in that order.
nlohmann::ordered_json to_json(const HardwareInfo& info);

}  // namespace tw::hardware
