#pragma once
// The input callback's side of a capture: device samples to mono 32-bit floats, one
// buffer per callback, sent to the forwarder. Runs on the audio layer's callback thread
// and takes no lock.

#include <cstdint>
#include <span>
#include <vector>

#include "rt/channel.h"

namespace tw::audio {

using SampleTx = rt::Sender<std::vector<float>>;
using SampleRx = rt::Receiver<std::vector<float>>;

inline float i16_to_f32(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float u16_to_f32(std::uint16_t x) {
  return (static_cast<float>(x) - 32768.0f) / 32768.0f;
}
inline float identity_f32(float x) { return x; }

struct CaptureState {
  CaptureState(SampleTx tx_, unsigned channels_)
      : tx(std::move(tx_)), channels(channels_ == 0 ? 1 : channels_) {
    scratch.reserve(channels);
    chunk.reserve(1024);
  }

  SampleTx tx;
  std::vector<float> scratch;  // one frame, converted
  std::vector<float> chunk;    // the mono samples of this callback
  unsigned channels;

  // One callback buffer of interleaved samples; a trailing partial frame is ignored, and
  // a buffer without a whole frame sends nothing. A gone forwarder drops the buffer.
  template <class T, class Convert>
  void ingest(std::span<const T> data, Convert convert) {
    std::size_t frames = data.size() / channels;
    if (frames == 0) return;
    for (std::size_t f = 0; f < frames; ++f) {
      scratch.clear();
      for (unsigned c = 0; c < channels; ++c) scratch.push_back(convert(data[f * channels + c]));
      float sum = 0.0f;
      for (float v : scratch) sum += v;
      chunk.push_back(sum / static_cast<float>(channels));
    }
    (void)tx.send(std::move(chunk));
    chunk = std::vector<float>();
    chunk.reserve(1024);
  }
};

}  // namespace tw::audio
