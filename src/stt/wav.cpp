#include "stt/wav.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tw::stt {

namespace {

constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::size_t kHeaderSize = 44;

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::int16_t to_pcm16(float x) {
  if (x < -1.0f) x = -1.0f;
  if (x > 1.0f) x = 1.0f;
  float scaled = x * 32767.0f;
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int16_t>(scaled);  // truncates toward zero
}

void put_header(std::string& out, std::uint32_t data_bytes) {
  out.append("RIFF");
  put_u32(out, 36 + data_bytes);
  out.append("WAVE");
  out.append("fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, kChannels);
  put_u32(out, kSampleRate);
  put_u32(out, kSampleRate * kBlockAlign);
  put_u16(out, kBlockAlign);
  put_u16(out, kBitsPerSample);
  out.append("data");
  put_u32(out, data_bytes);
}

}  // namespace

Result<std::string> encode_wav(std::span<const float> samples) {
  constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - 36;
  if (static_cast<std::uint64_t>(samples.size()) * kBlockAlign > kMaxData)
    return fail("wav encode: too much audio for a WAV file");
  auto data_bytes = static_cast<std::uint32_t>(samples.size() * kBlockAlign);
  std::string out;
  out.reserve(kHeaderSize + data_bytes);
  put_header(out, data_bytes);
  for (float x : samples) put_u16(out, static_cast<std::uint16_t>(to_pcm16(x)));
  return out;
}

}  // namespace tw::stt
