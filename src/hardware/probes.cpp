#include "hardware/probes.h"

#include <fstream>
#include <limits>
#include <string_view>

#include "common/env.h"
#include "common/text.h"
#include "platform/process.h"

namespace tw::hardware::probes {

std::uint64_t sysctl_memsize(std::chrono::milliseconds limit) {
  // The exit status is not looked at: only what the program printed counts.
  auto out = proc::run({.program = "sysctl", .args = {"-n", "hw.memsize"}}, limit);
  if (!out || !valid_utf8(out->out)) return 0;
  return text::parse_decimal<std::uint64_t>(text::trim_unicode(out->out)).value_or(0);
}

std::uint64_t meminfo_total(const std::filesystem::path& meminfo) {
  std::ifstream in(meminfo);
  std::string line;
  constexpr std::string_view kKey = "MemTotal:";
  while (std::getline(in, line)) {
    std::string_view rest(line);
    if (!rest.starts_with(kKey)) continue;
    rest = text::trim_unicode(rest.substr(kKey.size()));
    if (!rest.ends_with("kB")) return 0;
    auto kib = text::parse_decimal<std::uint64_t>(text::trim_unicode(rest.substr(0, rest.size() - 2)));
    if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) return 0;
    return *kib * 1024;
  }
  return 0;
}

std::optional<Gpu> parse_nvidia_line(const std::string& output) {
  if (output.empty()) return std::nullopt;
  std::string_view line(output);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto name = text::trim_unicode(line.substr(0, comma));
  auto mb = text::parse_decimal<std::uint64_t>(text::trim_unicode(line.substr(comma + 1)));
  if (!mb || name.empty()) return std::nullopt;
  return Gpu{std::string(name), *mb};
}

std::optional<Gpu> nvidia_gpu(std::chrono::milliseconds limit) {
  auto out = proc::run({.program = "nvidia-smi",
                        .args = {"--query-gpu=name,memory.total", "--format=csv,noheader,nounits"}},
                       limit);
  if (!out || !out->status.success()) return std::nullopt;
  return parse_nvidia_line(text::lossy_utf8(out->out));
}

}  // namespace tw::hardware::probes
