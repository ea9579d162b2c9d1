#include "shell/microphone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace tw::shell::testing {

Microphone::Microphone(const std::string& tag) : source_(tag, dir_ / "mic.fifo", kRate, 1) {}

void Microphone::play(const std::vector<float>& samples) {
  int fd = ::open(source_.fifo().c_str(), O_WRONLY);
  if (fd < 0) return;
  constexpr std::size_t kChunk = kRate / 50;
  auto next = std::chrono::steady_clock::now();
  std::vector<std::int16_t> pcm(kChunk);
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    std::size_t n = std::min(kChunk, samples.size() - at);
    for (std::size_t i = 0; i < n; ++i)
      pcm[i] = static_cast<std::int16_t>(std::clamp(samples[at + i], -1.0f, 1.0f) * 32767.0f);
    if (::write(fd, pcm.data(), n * sizeof(std::int16_t)) < 0) break;
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  ::close(fd);
}

}  // namespace tw::shell::testing
