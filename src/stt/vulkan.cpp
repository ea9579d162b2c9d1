#include "stt/vulkan.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "common/env.h"
#include "common/text.h"
#include "platform/process.h"
#include "stt/binary.h"
#include "stt/owner.h"

namespace tw::stt {

VkIndexCell VK_DISCRETE_INDEX;

namespace {

bool uma_flag(std::string_view fields) {
  for (;;) {
    std::size_t bar = fields.find('|');
    std::string_view piece = text::trim_ascii(fields.substr(0, bar));
    if (piece.starts_with("uma:")) {
      std::string_view value = text::trim_ascii(piece.substr(4));
      return !value.empty() && value.front() == '1';
    }
    if (bar == std::string_view::npos) return false;
    fields.remove_prefix(bar + 1);
  }
}

std::optional<VulkanDevice> parse_line(std::string_view line) {
  while (!line.empty() && text::is_ascii_space(line.front())) line.remove_prefix(1);
  constexpr std::string_view kPrefix = "ggml_vulkan:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto index = text::parse_decimal<std::uint32_t>(text::trim_ascii(line.substr(0, eq)));
  if (!index) return std::nullopt;
  return VulkanDevice{*index, uma_flag(line.substr(eq + 1))};
}

// The probe's standard error as it arrives, one line and a line feed at a time.
struct ProbeText {
  std::mutex mu;
  std::string text;
};

// Reads lines through an 8192-byte buffer until the end of the stream, a read error or a
// line that is not UTF-8; then closes the stream.
void read_lines(int fd, ProbeText& out) {
  std::string pending;
  char buf[8192];
  auto add = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!valid_utf8(line)) return false;
    std::lock_guard lock(out.mu);
    out.text.append(line).push_back('\n');
    return true;
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      if (!add(std::string_view(pending).substr(start, nl - start))) return (void)::close(fd);
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) add(pending);
  ::close(fd);
}

bool seen_devices(ProbeText& probe) {
  std::lock_guard lock(probe.mu);
  return probe.text.find("using Vulkan") != std::string::npos && !parse_vulkan_devices(probe.text).empty();
}

}  // namespace

std::vector<VulkanDevice> parse_vulkan_devices(std::string_view text) {
  std::vector<VulkanDevice> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto dev = parse_line(line)) out.push_back(*dev);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::uint32_t> probe_discrete_vk_index(const std::filesystem::path& exe,
                                                     const std::filesystem::path& model,
                                                     const ProbeTiming& timing) {
  auto port = free_port();
  if (!port) return std::nullopt;
  proc::Command cmd;
  cmd.program = exe.string();
  cmd.args = {"-m", model.string(), "--host", "127.0.0.1", "--port", std::to_string(*port)};
  cmd.env = {{"GGML_VK_VISIBLE_DEVICES", std::nullopt}};
  mark_owner(cmd);
  cmd.in = proc::Stdio::Null;
  cmd.out = proc::Stdio::Null;
  cmd.err = proc::Stdio::Pipe;
  auto child = proc::spawn(cmd);
  if (!child) return std::nullopt;

  auto probe = std::make_shared<ProbeText>();
  int fd = child->take_stderr();
  std::thread reader([fd, probe] {
    if (fd >= 0) read_lines(fd, *probe);
  });
  auto deadline = std::chrono::steady_clock::now() + timing.deadline;
  while (!seen_devices(*probe) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(timing.poll);
  child->kill_and_wait();
  reader.join();

  std::lock_guard lock(probe->mu);
  for (const auto& dev : parse_vulkan_devices(probe->text))
    if (!dev.uma) return dev.index;
  return std::nullopt;
}

std::optional<std::optional<std::uint32_t>> VkIndexCell::get() const {
  std::lock_guard lock(mu_);
  return value_;
}

bool VkIndexCell::set(std::optional<std::uint32_t> value) {
  std::lock_guard lock(mu_);
  if (value_) return false;
  value_ = value;
  return true;
}

}  // namespace tw::stt
