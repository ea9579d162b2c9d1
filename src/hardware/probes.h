#pragma once
// The two system programs and the memory file that hardware detection reads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tw::hardware::probes {

struct Gpu {
  std::string name;
  std::uint64_t memory_mb = 0;
};

// `sysctl -n hw.memsize`; 0 when it cannot be run within `limit` or its output is not a
// plain number.
std::uint64_t sysctl_memsize(std::chrono::milliseconds limit);

// MemTotal of a meminfo file in bytes; 0 when it is missing or unreadable.
std::uint64_t meminfo_total(const std::filesystem::path& meminfo);

// The first card that `nvidia-smi` lists, or none (also when it runs longer than `limit`).
std::optional<Gpu> nvidia_gpu(std::chrono::milliseconds limit);

// The card on the first line of nvidia-smi's csv output ("name, MB"), or none.
std::optional<Gpu> parse_nvidia_line(const std::string& output);

}  // namespace tw::hardware::probes
