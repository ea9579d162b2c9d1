#pragma once
// Choosing the discrete graphics device for the Vulkan build of the speech server: one
// probe run per process reads the device list the build prints on standard error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tw::stt {

struct VulkanDevice {
  std::uint32_t index = 0;
  bool uma = false;  // shares memory with the host: never chosen
  bool operator==(const VulkanDevice&) const = default;
};

// The device lines ("ggml_vulkan: <index> = ... | uma: <0|1> | ...") in `text`, in order;
// other and malformed lines are skipped.
std::vector<VulkanDevice> parse_vulkan_devices(std::string_view text);

struct ProbeTiming {
  std::chrono::milliseconds deadline{12000};  // the probe is killed after this at the latest
  std::chrono::milliseconds poll{150};
};

// Runs `exe` with the model on a port of its own, GGML_VK_VISIBLE_DEVICES removed, reads
// its standard error on a reader thread until "using Vulkan" and a device line have
// appeared or the deadline passes, kills it, and returns the first device that does not
// share memory with the host. Every failure gives none. Blocks; meant for the blocking pool.
std::optional<std::uint32_t> probe_discrete_vk_index(const std::filesystem::path& exe,
                                                     const std::filesystem::path& model,
                                                     const ProbeTiming& timing = {});

// A cell written once per run: unset, then an index or "no index" for good.
class VkIndexCell {
 public:
  // Nothing while unset; otherwise the stored result.
  std::optional<std::optional<std::uint32_t>> get() const;
  // Stores `value` unless something is stored already; tells whether it stored it.
  bool set(std::optional<std::uint32_t> value);

 private:
  mutable std::mutex mu_;
  std::optional<std::optional<std::uint32_t>> value_;
};

// The discrete Vulkan device of this run.
extern VkIndexCell VK_DISCRETE_INDEX;

}  // namespace tw::stt
